// The message catalogue: every French text the launcher translates, with its
// text in each of the eight other languages.
//
// Rules every text keeps, whatever its language (the catalogue's tests check
// them): the same format placeholders as the key, in the same order, since
// formats are translated before they are filled in; the same line breaks,
// including a final one (an error text follows directly); the same trailing
// space (a path follows); the single character "…", never three dots, where
// the key ends with it.
//
// The table is constant data built by the compiler and sorted by key, so
// lookups work before any code runs and take no lock.
#include <algorithm>
#include <array>
#include <iterator>

#include "KavriLauncher/langues/langue.hpp"

namespace kavri::app {

namespace {

// One message: the French key, then its text in each language of `codes`.
struct Ligne {
    // Rows fill these members by position, so their order is a contract: it matches the columns of
    // each row, and the eight after `fr` come in the order of `codes`. Swapping `de` and `es` here
    // would still compile and would show German text to Spanish players. A row with fewer than
    // nine strings also compiles, its last members then being empty views; a tenth string does not
    // compile. The views point at string literals, which live as long as the program, so no text
    // is copied or owned.
    std::string_view fr, en, de, es, it, pt, pl, ru, tr;
};

// French has no code here, because its text is the key itself. Position ties a code to its column:
// index 0 is "en" and index 7 is "tr", as in the `colonnes` list of `textes`. A new language takes
// four changes together: a member in `Ligne`, a string in each row, its code here with the array's
// size raised, and its member in `colonnes`. With the code alone, `colonnes` would grow to nine
// and its last view would stay empty.
constexpr std::array<std::string_view, 8> codes{"en", "de", "es", "it", "pt", "pl", "ru", "tr"};

// Rows may stand in any order, since `entrees` sorts them later. A key must equal, byte for byte,
// the text the program looks up, spaces and "\n" included: "Impossible de lancer le jeu :\n" and
// "Impossible de lancer le jeu." are two messages. Rewording a French text at its place of use
// means rewording its key here too. Where a long literal is cut does not matter, since adjacent
// pieces are joined; the same joining turns a forgotten comma between two columns into one long
// text and moves the later columns one place forward.
constexpr Ligne lignes[] = {
    // Steps of the update engine.
    {"Téléchargement du jeu complet…", "Downloading the full game…",
     "Vollständiges Spiel wird heruntergeladen…", "Descargando el juego completo…",
     "Download del gioco completo…", "Baixando o jogo completo…", "Pobieranie pełnej gry…",
     "Загрузка полной версии игры…", "Oyunun tamamı indiriliyor…"},
    {"Installation des fichiers…", "Installing files…", "Dateien werden installiert…", "Instalando archivos…",
     "Installazione dei file…", "Instalando arquivos…", "Instalowanie plików…", "Установка файлов…",
     "Dosyalar yükleniyor…"},

    // Single instance and first run.
    {"Le launcher Kavri est déjà ouvert.", "The Kavri launcher is already open.",
     "Der Kavri-Launcher ist bereits geöffnet.", "El launcher de Kavri ya está abierto.",
     "Il launcher di Kavri è già aperto.", "O launcher do Kavri já está aberto.", "Launcher Kavri jest już otwarty.",
     "Лаунчер Kavri уже открыт.", "Kavri başlatıcısı zaten açık."},
    {"Le launcher est déjà ouvert dans %s.\nFermez-le, puis réessayez.",
     "The launcher is already running in %s.\nClose it, then try again.",
     "Der Launcher läuft bereits in %s.\nSchließen Sie ihn und versuchen Sie es erneut.",
     "El launcher ya se está ejecutando en %s.\nCiérralo y vuelve a intentarlo.",
     "Il launcher è già in esecuzione in %s.\nChiudilo, poi riprova.",
     "O launcher já está em execução em %s.\nFeche-o e tente novamente.",
     "Launcher jest już uruchomiony w %s.\nZamknij go, a następnie spróbuj ponownie.",
     "Лаунчер уже запущен в %s.\nЗакройте его и повторите попытку.",
     "Başlatıcı zaten %s konumunda çalışıyor.\nKapatıp yeniden deneyin."},

    // The window's controls.
    {"JOUER", "PLAY", "SPIELEN", "JUGAR", "GIOCA", "JOGAR", "GRAJ", "ИГРАТЬ", "OYNA"},
    {"Réparer", "Repair", "Reparieren", "Reparar", "Ripara", "Reparar", "Napraw", "Исправить", "Onar"},
    {"Site web", "Website", "Webseite", "Sitio web", "Sito web", "Site", "Strona WWW", "Сайт", "Web sitesi"},
    {"Langue :", "Language:", "Sprache:", "Idioma:", "Lingua:", "Idioma:", "Język:", "Язык:", "Dil:"},

    // Steps of the update engine.
    {"Recherche des mises à jour…", "Checking for updates…", "Suche nach Updates…", "Buscando actualizaciones…",
     "Ricerca di aggiornamenti…", "Procurando atualizações…", "Sprawdzanie aktualizacji…", "Поиск обновлений…",
     "Güncellemeler denetleniyor…"},
    {"Vérification des fichiers…", "Checking files…", "Dateien werden geprüft…", "Verificando archivos…",
     "Verifica dei file…", "Verificando arquivos…", "Sprawdzanie plików…", "Проверка файлов…",
     "Dosyalar denetleniyor…"},
    {"Téléchargement de la mise à jour…", "Downloading update…", "Update wird heruntergeladen…",
     "Descargando actualización…", "Download dell'aggiornamento…", "Baixando atualização…",
     "Pobieranie aktualizacji…", "Загрузка обновления…", "Güncelleme indiriliyor…"},
    {"Mise à jour du launcher…", "Updating the launcher…", "Launcher wird aktualisiert…", "Actualizando el launcher…",
     "Aggiornamento del launcher…", "Atualizando o launcher…", "Aktualizowanie launchera…", "Обновление лаунчера…",
     "Başlatıcı güncelleniyor…"},

    // Results of an update run.
    {"Le jeu est à jour.", "The game is up to date.", "Das Spiel ist aktuell.", "El juego está actualizado.",
     "Il gioco è aggiornato.", "O jogo está atualizado.", "Gra jest aktualna.", "Игра обновлена.", "Oyun güncel."},
    {"Version %d", "Version %d", "Version %d", "Versión %d", "Versione %d", "Versão %d", "Wersja %d", "Версия %d",
     "Sürüm %d"},
    {"Mise à jour refusée : fichier de version non authentique. Prévenez l'équipe.",
     "Update refused: the version file is not authentic. Please tell the team.",
     "Update abgelehnt: Die Versionsdatei ist nicht echt. Bitte informieren Sie das Team.",
     "Actualización rechazada: el archivo de versión no es auténtico. Avisa al equipo.",
     "Aggiornamento rifiutato: il file di versione non è autentico. Avvisa il team.",
     "Atualização recusada: o arquivo de versão não é autêntico. Avise a equipe.",
     "Aktualizacja odrzucona: plik wersji nie jest autentyczny. Powiadom zespół.",
     "Обновление отклонено: файл версии не подлинный. Сообщите команде.",
     "Güncelleme reddedildi: sürüm dosyası orijinal değil. Lütfen ekibe bildirin."},
    {"Impossible de joindre le serveur de mises à jour.", "Cannot reach the update server.",
     "Der Update-Server ist nicht erreichbar.", "No se puede conectar con el servidor de actualizaciones.",
     "Impossibile raggiungere il server degli aggiornamenti.",
     "Não foi possível acessar o servidor de atualizações.", "Nie można połączyć się z serwerem aktualizacji.",
     "Не удаётся связаться с сервером обновлений.", "Güncelleme sunucusuna ulaşılamıyor."},
    {"La mise à jour du launcher a échoué.", "The launcher update failed.",
     "Das Update des Launchers ist fehlgeschlagen.", "La actualización del launcher ha fallado.",
     "L'aggiornamento del launcher non è riuscito.", "A atualização do launcher falhou.",
     "Aktualizacja launchera nie powiodła się.", "Не удалось обновить лаунчер.",
     "Başlatıcı güncellemesi başarısız oldu."},
    {"Mise à jour refusée.", "Update refused.", "Update abgelehnt.", "Actualización rechazada.",
     "Aggiornamento rifiutato.", "Atualização recusada.", "Aktualizacja odrzucona.", "Обновление отклонено.",
     "Güncelleme reddedildi."},
    {"Mise à jour refusée : le serveur propose un autre jeu.", "Update refused: the server offers another game.",
     "Update abgelehnt: Der Server bietet ein anderes Spiel an.",
     "Actualización rechazada: el servidor ofrece otro juego.",
     "Aggiornamento rifiutato: il server propone un altro gioco.",
     "Atualização recusada: o servidor oferece outro jogo.", "Aktualizacja odrzucona: serwer oferuje inną grę.",
     "Обновление отклонено: сервер предлагает другую игру.", "Güncelleme reddedildi: sunucu başka bir oyun sunuyor."},
    {"Mise à jour refusée : le serveur propose un autre canal.", "Update refused: the server offers another channel.",
     "Update abgelehnt: Der Server bietet einen anderen Kanal an.",
     "Actualización rechazada: el servidor ofrece otro canal.",
     "Aggiornamento rifiutato: il server propone un altro canale.",
     "Atualização recusada: o servidor oferece outro canal.", "Aktualizacja odrzucona: serwer oferuje inny kanał.",
     "Обновление отклонено: сервер предлагает другой канал.", "Güncelleme reddedildi: sunucu başka bir kanal sunuyor."},
    {"Canal de mises à jour incorrect.", "Incorrect update channel.", "Ungültiger Update-Kanal.",
     "Canal de actualizaciones incorrecto.", "Canale degli aggiornamenti non valido.",
     "Canal de atualizações incorreto.", "Nieprawidłowy kanał aktualizacji.", "Неверный канал обновлений.",
     "Geçersiz güncelleme kanalı."},
    {"Préchargement de la prochaine version…", "Pre-loading the next version…", "Nächste Version wird vorgeladen…",
     "Precargando la próxima versión…", "Precaricamento della prossima versione…",
     "Pré-carregando a próxima versão…", "Wstępne pobieranie następnej wersji…",
     "Предзагрузка следующей версии…", "Sonraki sürüm önceden yükleniyor…"},
    {"Canal : %s", "Channel: %s", "Kanal: %s", "Canal: %s", "Canale: %s", "Canal: %s", "Kanał: %s", "Канал: %s",
     "Kanal: %s"},
    {"Les informations du serveur de mises à jour sont périmées.", "The update server's information is out of date.",
     "Die Informationen des Update-Servers sind veraltet.",
     "La información del servidor de actualizaciones está desactualizada.",
     "Le informazioni del server degli aggiornamenti non sono aggiornate.",
     "As informações do servidor de atualizações estão desatualizadas.",
     "Informacje serwera aktualizacji są nieaktualne.", "Сведения сервера обновлений устарели.",
     "Güncelleme sunucusunun bilgileri güncel değil."},
    {"Périmées depuis le %s. Le jeu installé reste jouable.", "Out of date since %s. The installed game can still be played.",
     "Veraltet seit %s. Das installierte Spiel bleibt spielbar.",
     "Desactualizada desde el %s. El juego instalado sigue siendo jugable.",
     "Non aggiornate dal %s. Il gioco installato resta giocabile.",
     "Desatualizadas desde %s. O jogo instalado continua jogável.",
     "Nieaktualne od %s. Zainstalowana gra nadal działa.", "Устарели с %s. В установленную игру можно играть.",
     "%s tarihinden beri güncel değil. Yüklü oyun oynanabilir durumda."},
    {"La vérification des fichiers a échoué.", "File check failed.", "Die Dateiprüfung ist fehlgeschlagen.",
     "La verificación de archivos ha fallado.", "La verifica dei file non è riuscita.",
     "A verificação dos arquivos falhou.", "Sprawdzanie plików nie powiodło się.", "Не удалось проверить файлы.",
     "Dosya denetimi başarısız oldu."},
    {"Le téléchargement a échoué. Relancez le launcher pour reprendre.",
     "Download failed. Restart the launcher to resume.",
     "Der Download ist fehlgeschlagen. Starten Sie den Launcher neu, um fortzufahren.",
     "La descarga ha fallado. Reinicia el launcher para reanudarla.",
     "Il download non è riuscito. Riavvia il launcher per riprendere.",
     "O download falhou. Reinicie o launcher para retomar.",
     "Pobieranie nie powiodło się. Uruchom ponownie launcher, aby je wznowić.",
     "Загрузка не удалась. Перезапустите лаунчер, чтобы продолжить.",
     "İndirme başarısız oldu. Devam etmek için başlatıcıyı yeniden başlatın."},
    {"Impossible d'écrire dans le dossier du jeu.", "Cannot write to the game folder.",
     "In den Spielordner kann nicht geschrieben werden.", "No se puede escribir en la carpeta del juego.",
     "Impossibile scrivere nella cartella del gioco.", "Não foi possível gravar na pasta do jogo.",
     "Nie można zapisywać w folderze gry.", "Не удаётся записать в папку игры.", "Oyun klasörüne yazılamıyor."},
    {"Espace disque insuffisant.", "Not enough disk space.", "Nicht genügend Speicherplatz.",
     "Espacio en disco insuficiente.", "Spazio su disco insufficiente.", "Espaço em disco insuficiente.",
     "Za mało miejsca na dysku.", "Недостаточно места на диске.", "Yetersiz disk alanı."},
    {"%s nécessaires, %s libres sur le disque du jeu.", "%s needed, %s free on the game's drive.",
     "%s benötigt, %s frei auf dem Laufwerk des Spiels.", "Se necesitan %s, hay %s libres en la unidad del juego.",
     "Servono %s, %s liberi sull'unità del gioco.", "%s necessários, %s livres na unidade do jogo.",
     "Potrzeba %s, wolne %s na dysku gry.", "Нужно %s, свободно %s на диске игры.",
     "%s gerekli, oyunun sürücüsünde %s boş."},
    {"jeu non installé", "game not installed", "Spiel nicht installiert", "juego no instalado",
     "gioco non installato", "jogo não instalado", "gra nie jest zainstalowana", "игра не установлена",
     "oyun yüklü değil"},

    // The launch, the window, the first run.
    {"Relancez le launcher pour terminer sa mise à jour.", "Restart the launcher to finish its update.",
     "Starten Sie den Launcher neu, um sein Update abzuschließen.",
     "Reinicia el launcher para terminar su actualización.",
     "Riavvia il launcher per completarne l'aggiornamento.",
     "Reinicie o launcher para concluir a atualização.",
     "Uruchom ponownie launcher, aby dokończyć jego aktualizację.",
     "Перезапустите лаунчер, чтобы завершить его обновление.",
     "Güncellemesini tamamlamak için başlatıcıyı yeniden başlatın."},
    {"Impossible de lancer le jeu :\n", "Cannot start the game:\n", "Das Spiel kann nicht gestartet werden:\n",
     "No se puede iniciar el juego:\n", "Impossibile avviare il gioco:\n", "Não foi possível iniciar o jogo:\n",
     "Nie można uruchomić gry:\n", "Не удаётся запустить игру:\n", "Oyun başlatılamıyor:\n"},
    {"Impossible de créer la fenêtre.", "Cannot create the window.", "Das Fenster kann nicht erstellt werden.",
     "No se puede crear la ventana.", "Impossibile creare la finestra.", "Não foi possível criar a janela.",
     "Nie można utworzyć okna.", "Не удаётся создать окно.", "Pencere oluşturulamıyor."},
    {"Impossible d'enregistrer la langue :\n", "Cannot save the language:\n",
     "Die Sprache kann nicht gespeichert werden:\n", "No se puede guardar el idioma:\n",
     "Impossibile salvare la lingua:\n", "Não foi possível salvar o idioma:\n", "Nie można zapisać języka:\n",
     "Не удаётся сохранить язык:\n", "Dil kaydedilemiyor:\n"},
    // A yes-or-no question, so that no text names a button: the box's
    // buttons come in the system's language, which may not be this one.
    {"Bienvenue sur %s !\n\nLe jeu va être téléchargé (plusieurs Go).\n\nL'installer dans %s (conseillé) ?\n"
     "Sinon, il sera installé ici, dans %s.\nPour quitter, fermez cette fenêtre.",
     "Welcome to %s!\n\nThe game will now be downloaded (several GB).\n\nInstall it in %s (recommended)?\n"
     "Otherwise it will be installed here, in %s.\nTo quit, close this window.",
     "Willkommen bei %s!\n\nDas Spiel wird jetzt heruntergeladen (mehrere GB).\n\nIn %s installieren (empfohlen)?\n"
     "Andernfalls wird es hier installiert, in %s.\nZum Beenden schließen Sie dieses Fenster.",
     "¡Bienvenido a %s!\n\nAhora se descargará el juego (varios GB).\n\n¿Instalarlo en %s (recomendado)?\n"
     "Si no, se instalará aquí, en %s.\nPara salir, cierra esta ventana.",
     "Benvenuto in %s!\n\nOra il gioco verrà scaricato (diversi GB).\n\nInstallarlo in %s (consigliato)?\n"
     "Altrimenti verrà installato qui, in %s.\nPer uscire, chiudi questa finestra.",
     "Bem-vindo ao %s!\n\nO jogo será baixado agora (vários GB).\n\nInstalar em %s (recomendado)?\n"
     "Caso contrário, será instalado aqui, em %s.\nPara sair, feche esta janela.",
     "Witamy w grze %s!\n\nGra zostanie teraz pobrana (kilka GB).\n\nZainstalować ją w %s (zalecane)?\n"
     "W przeciwnym razie zostanie zainstalowana tutaj, w %s.\nAby zakończyć, zamknij to okno.",
     "Добро пожаловать в %s!\n\nСейчас будет загружена игра (несколько ГБ).\n\nУстановить её в %s "
     "(рекомендуется)?\nИначе она будет установлена здесь, в %s.\nЧтобы выйти, закройте это окно.",
     "%s oyununa hoş geldiniz!\n\nOyun şimdi indirilecek (birkaç GB).\n\n%s konumuna yüklensin mi (önerilir)?\n"
     "Aksi halde buraya, %s konumuna yüklenecek.\nÇıkmak için bu pencereyi kapatın."},
    // A path follows directly.
    {"Impossible de créer ", "Cannot create ", "Fehler beim Erstellen von ", "No se puede crear ",
     "Impossibile creare ", "Não foi possível criar ", "Nie można utworzyć ", "Не удаётся создать ",
     "Oluşturulamıyor: "},
    {"Impossible de copier le launcher :\n", "Cannot copy the launcher:\n",
     "Der Launcher kann nicht kopiert werden:\n", "No se puede copiar el launcher:\n",
     "Impossibile copiare il launcher:\n", "Não foi possível copiar o launcher:\n",
     "Nie można skopiować launchera:\n", "Не удаётся скопировать лаунчер:\n", "Başlatıcı kopyalanamıyor:\n"},

    // Remaining time and size units of the progress display.
    {"%.0f s restantes", "%.0f s left", "noch %.0f s", "quedan %.0f s", "%.0f s rimanenti", "%.0f s restantes",
     "pozostało %.0f s", "осталось %.0f с", "%.0f sn kaldı"},
    {"%.0f min restantes", "%.0f min left", "noch %.0f min", "quedan %.0f min", "%.0f min rimanenti",
     "%.0f min restantes", "pozostało %.0f min", "осталось %.0f мин", "%.0f dk kaldı"},
    {"%.1f h restantes", "%.1f h left", "noch %.1f h", "quedan %.1f h", "%.1f h rimanenti", "%.1f h restantes",
     "pozostało %.1f godz.", "осталось %.1f ч", "%.1f sa kaldı"},
    {"Go", "GB", "GB", "GB", "GB", "GB", "GB", "ГБ", "GB"},
    {"Mo", "MB", "MB", "MB", "MB", "MB", "MB", "МБ", "MB"},
    {"Ko", "KB", "KB", "KB", "KB", "KB", "KB", "КБ", "KB"},
    {"o", "B", "B", "B", "B", "B", "B", "Б", "B"},
    // A transfer speed: a size, then the unit of time.
    {"%s/s", "%s/s", "%s/s", "%s/s", "%s/s", "%s/s", "%s/s", "%s/с", "%s/sn"},

    // Text mode, and the launch task.
    {"Launcher mis à jour, redémarrage…", "Launcher updated, restarting…", "Launcher aktualisiert, Neustart…",
     "Launcher actualizado, reiniciando…", "Launcher aggiornato, riavvio in corso…",
     "Launcher atualizado, reiniciando…", "Launcher zaktualizowany, ponowne uruchamianie…",
     "Лаунчер обновлён, перезапуск…", "Başlatıcı güncellendi, yeniden başlatılıyor…"},
    {"Vérification des composants Windows…", "Checking Windows components…",
     "Windows-Komponenten werden geprüft…", "Verificando componentes de Windows…",
     "Verifica dei componenti di Windows…", "Verificando componentes do Windows…",
     "Sprawdzanie składników systemu Windows…", "Проверка компонентов Windows…",
     "Windows bileşenleri denetleniyor…"},
    {"Lancement du jeu…", "Starting the game…", "Spiel wird gestartet…", "Iniciando el juego…", "Avvio del gioco…",
     "Iniciando o jogo…", "Uruchamianie gry…", "Запуск игры…", "Oyun başlatılıyor…"},
    {"Impossible de lancer le jeu.", "Cannot start the game.", "Das Spiel kann nicht gestartet werden.",
     "No se puede iniciar el juego.", "Impossibile avviare il gioco.", "Não foi possível iniciar o jogo.",
     "Nie można uruchomić gry.", "Не удаётся запустить игру.", "Oyun başlatılamıyor."},
    {"Le jeu s'est fermé juste après son lancement.", "The game closed right after starting.",
     "Das Spiel wurde direkt nach dem Start beendet.", "El juego se cerró justo después de iniciarse.",
     "Il gioco si è chiuso subito dopo l'avvio.", "O jogo fechou logo após ser iniciado.",
     "Gra zamknęła się zaraz po uruchomieniu.", "Игра закрылась сразу после запуска.",
     "Oyun başlatıldıktan hemen sonra kapandı."},
    // "Repair" is the window's button, as row "Réparer" names it.
    {"Le jeu s'est fermé juste après son lancement (%s).\n\nVérifiez que votre antivirus n'a pas bloqué ou mis "
     "en quarantaine un fichier du jeu, puis cliquez sur Réparer.\n\nDétails : %s",
     "The game closed right after starting (%s).\n\nCheck that your antivirus has not blocked or quarantined "
     "a game file, then click Repair.\n\nDetails: %s",
     "Das Spiel wurde direkt nach dem Start beendet (%s).\n\nPrüfen Sie, ob Ihr Virenschutz eine Spieldatei "
     "blockiert oder in Quarantäne verschoben hat, und klicken Sie dann auf „Reparieren“.\n\nDetails: %s",
     "El juego se cerró justo después de iniciarse (%s).\n\nComprueba que tu antivirus no haya bloqueado ni "
     "puesto en cuarentena ningún archivo del juego y, después, haz clic en Reparar.\n\nDetalles: %s",
     "Il gioco si è chiuso subito dopo l'avvio (%s).\n\nVerifica che l'antivirus non abbia bloccato o messo "
     "in quarantena un file del gioco, poi fai clic su Ripara.\n\nDettagli: %s",
     "O jogo fechou logo após ser iniciado (%s).\n\nVerifique se o seu antivírus não bloqueou nem colocou em "
     "quarentena algum arquivo do jogo e depois clique em Reparar.\n\nDetalhes: %s",
     "Gra zamknęła się zaraz po uruchomieniu (%s).\n\nSprawdź, czy program antywirusowy nie zablokował ani "
     "nie poddał kwarantannie pliku gry, a następnie kliknij Napraw.\n\nSzczegóły: %s",
     "Игра закрылась сразу после запуска (%s).\n\nУбедитесь, что антивирус не заблокировал и не поместил в "
     "карантин файл игры, затем нажмите «Исправить».\n\nПодробности: %s",
     "Oyun başlatıldıktan hemen sonra kapandı (%s).\n\nVirüsten koruma programınızın bir oyun dosyasını "
     "engellemediğini veya karantinaya almadığını kontrol edin, ardından Onar'a tıklayın.\n\nAyrıntılar: %s"},

    // Windows components.
    {"Installation d'un composant Windows nécessaire au jeu : %s…",
     "Installing a Windows component the game needs: %s…",
     "Eine für das Spiel benötigte Windows-Komponente wird installiert: %s…",
     "Instalando un componente de Windows necesario para el juego: %s…",
     "Installazione di un componente di Windows necessario al gioco: %s…",
     "Instalando um componente do Windows necessário para o jogo: %s…",
     "Instalowanie składnika systemu Windows wymaganego przez grę: %s…",
     "Установка компонента Windows, необходимого для игры: %s…",
     "Oyunun ihtiyaç duyduğu bir Windows bileşeni yükleniyor: %s…"},
    // The consent prompt is the system's, in its language: its button is not named.
    {"Windows va demander l'autorisation : accordez-la.", "Windows will ask for permission: allow it.",
     "Windows wird um Erlaubnis fragen: Erteilen Sie sie.", "Windows pedirá permiso: concédelo.",
     "Windows chiederà l'autorizzazione: concedila.", "O Windows vai pedir permissão: conceda-a.",
     "System Windows poprosi o zgodę: wyraź ją.", "Windows запросит разрешение: предоставьте его.",
     "Windows izin isteyecek: izin verin."},
    {"L'installation de %s a été refusée. Le jeu ne peut pas démarrer sans ce composant.",
     "Installation of %s was declined. The game cannot start without it.",
     "Die Installation von %s wurde abgelehnt. Ohne diese Komponente kann das Spiel nicht starten.",
     "Se rechazó la instalación de %s. El juego no puede iniciarse sin este componente.",
     "L'installazione di %s è stata rifiutata. Il gioco non può avviarsi senza questo componente.",
     "A instalação de %s foi recusada. O jogo não pode ser iniciado sem esse componente.",
     "Odmówiono instalacji %s. Gra nie może się uruchomić bez tego składnika.",
     "Установка %s отклонена. Игра не может запуститься без этого компонента.",
     "%s yüklemesi reddedildi. Oyun bu bileşen olmadan başlatılamaz."},
    {"L'installation de %s a échoué :", "Installation of %s failed:", "Die Installation von %s ist fehlgeschlagen:",
     "La instalación de %s ha fallado:", "L'installazione di %s non è riuscita:", "A instalação de %s falhou:",
     "Instalacja %s nie powiodła się:", "Не удалось установить %s:", "%s yüklemesi başarısız oldu:"},
    {"Il manque des fichiers à Windows pour lancer le jeu : %s",
     "Windows is missing files needed to start the game: %s",
     "Windows fehlen Dateien, die zum Starten des Spiels benötigt werden: %s",
     "A Windows le faltan archivos necesarios para iniciar el juego: %s",
     "A Windows mancano file necessari per avviare il gioco: %s",
     "Faltam no Windows arquivos necessários para iniciar o jogo: %s",
     "W systemie Windows brakuje plików potrzebnych do uruchomienia gry: %s",
     "В Windows отсутствуют файлы, необходимые для запуска игры: %s",
     "Windows'ta oyunu başlatmak için gereken dosyalar eksik: %s"},

    // Text mode.
    {"ERREUR :", "ERROR:", "FEHLER:", "ERROR:", "ERRORE:", "ERRO:", "BŁĄD:", "ОШИБКА:", "HATA:"},

    // The window's background work could not start.
    {"Le launcher n'a pas pu démarrer cette opération.", "The launcher could not start this operation.",
     "Der Launcher konnte diesen Vorgang nicht starten.", "El launcher no pudo iniciar esta operación.",
     "Il launcher non è riuscito ad avviare questa operazione.", "O launcher não conseguiu iniciar esta operação.",
     "Launcher nie mógł rozpocząć tej operacji.", "Лаунчеру не удалось начать эту операцию.",
     "Başlatıcı bu işlemi başlatamadı."},
};

// Derived from the table, so that the arrays below, which are sized by it, follow when a row is
// added: 59 rows give 59 lists of texts and 59 entries. `lignes` gets its length from its
// initialiser, so this line has to stay after the table.
constexpr std::size_t nombreEntrees = std::size(lignes);

// Turns the columns into pairs of a language code and a text, one list of eight per row: 59 rows
// make 472 pairs. It is a constant of its own, defined before `entrees`, because the entries hold
// only views of these lists, and the lists therefore need an address that stays valid for the
// whole program. The lambda is called on the spot, which allows loops in the initialiser of a
// constexpr value.
constexpr auto textes = [] {
    // The outer index is the row, the inner one the language. The eight pairs of one message thus
    // lie side by side in memory, which lets a single span cover them; with the indices the other
    // way round they would be scattered and no span could give them.
    std::array<std::array<Traduction, codes.size()>, nombreEntrees> t{};
    // Lists keep the row numbers of `lignes`, unsorted. `entrees` relies on this when it joins key
    // i and list i, so no row may be skipped or moved here.
    for (std::size_t i = 0; i < nombreEntrees; ++i) {
        const Ligne& l = lignes[i];
        // Members of a struct cannot be reached by number, so the row is laid out as an array that
        // the next loop can index; `fr` is left out, being the key. The order written here decides
        // which text goes with which code, and the compiler cannot check it, the members all being
        // of one type. The size comes from `codes`: one member too many is refused, one too few
        // leaves an empty text at the end.
        const std::array<std::string_view, codes.size()> colonnes{l.en, l.de, l.es, l.it, l.pt, l.pl, l.ru, l.tr};
        // For the row "JOUER", i is 4: j = 0 stores {"en", "PLAY"}, j = 1 {"de", "SPIELEN"} and j
        // = 7 {"tr", "OYNA"}. With the code next to each text, a reader of the list can find a
        // language without knowing the column order. Texts equal to their key are stored like the
        // others, such as "Version %d" in English and German.
        for (std::size_t j = 0; j < codes.size(); ++j) t[i][j] = {codes[j], colonnes[j]};
    }
    // Returned by value, this array becomes the constant `textes`. No view of `t` may leave the
    // lambda, since `t` ends here; the views inside the pairs point at literals, not into `t`, and
    // so stay valid.
    return t;
}();

// Builds what a lookup searches: for each message, its French key and a view of its translations,
// in key order. Filling comes first, while a key and its texts still share one index; sorting
// comes second and breaks that link. From then on position i here and row i of `lignes` no longer
// match, so a position found in one must not be used in the other. The sort can be part of a
// constant because std::sort is constexpr since C++20, the standard that std::span needs as well.
constexpr auto entrees = [] {
    // An array of fixed size, because a constexpr variable cannot keep heap memory: a vector could
    // serve inside the lambda but could not be its result.
    std::array<Entree, nombreEntrees> e{};
    // The span is a pointer and a length of eight into `textes`, not a copy. It has to be taken
    // from that namespace-scope constant: the address of an object with static storage is allowed
    // in a constant, while a view of a local array would outlive what it points at and be refused
    // by the compiler. Key i and list i belong to the same message, as both follow the row order
    // of the table.
    for (std::size_t i = 0; i < nombreEntrees; ++i) e[i] = {lignes[i].fr, std::span<const Traduction>(textes[i])};
    // Compares keys as bytes, not by French alphabetical rules, and the lookup has to compare in
    // the same way. "%.0f min restantes", row 39 counted from 0, comes first, and "o" last, since
    // lower-case letters follow capitals in ASCII. A key that begins another comes before it:
    // "Impossible de créer " precedes "Impossible de créer la fenêtre.". The whole entry moves, so
    // its span goes along and entry 0 still points at `textes[39]`. Equal keys would land in no
    // guaranteed order, which the check below rules out.
    std::sort(e.begin(), e.end(), [](const Entree& a, const Entree& b) { return a.cle < b.cle; });
    // Entries hold nothing that points into `e`, so the sorted array can be returned by value and
    // its spans still refer to `textes`.
    return e;
}();

// Sorted with no two equal keys: what the binary search of `chercherEntree` needs.
constexpr bool clesTrieesUniques() {
    // Comparing neighbours is enough: `<` is transitive, so if each key is below the next, it is
    // below all that follow. Starting at 1 keeps `i - 1` inside the array; 59 entries take 58
    // comparisons, and a single entry would pass without one. The test is written as "not less" so
    // that it catches equal keys as well as misplaced ones; asking only whether the later key is
    // smaller would let duplicates through.
    for (std::size_t i = 1; i < entrees.size(); ++i)
        if (!(entrees[i - 1].cle < entrees[i].cle)) return false;
    // Reached when the keys rise strictly from first to last. A binary search can then discard
    // half of the remaining entries at each step, and a key matches one entry at most.
    return true;
}
// The message speaks of a shared key because the order cannot be at fault: `entrees` has just been
// sorted with the same `<`. A second row for "Mise à jour refusée.", even with other translations,
// would stand next to the first after the sort, neither would be less than the other, and the
// build would stop. Otherwise the translation shown would depend on how the sort and the search
// happened to fall. Keys that differ by one space or by a final "\n" count as different.
static_assert(clesTrieesUniques(), "two messages share a key");
// This number must be changed by hand with each row added or removed, unlike `nombreEntrees`,
// which follows the table by itself. A row lost in an edit therefore stops the build. It counts
// rows only: replacing one row by another passes.
static_assert(nombreEntrees == 59);

}  // namespace

// `constinit` makes the compiler refuse this line if the object could not be initialised at
// compile time. Static objects of other source files, whose constructors run at start-up in no
// fixed order between files, therefore find the catalogue ready. It comes last because it needs
// `entrees` complete, and it stands outside the unnamed namespace, unlike the tables, which stay
// private to this file.
constinit const Catalogue traductions{entrees};

}  // namespace kavri::app
