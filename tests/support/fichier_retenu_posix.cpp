/*
 * Ignores the path and opens nothing: poignee_ keeps its initial -1.
 */
#include "support/fichier_retenu.hpp"

FichierRetenu::FichierRetenu(const std::string&) {}
FichierRetenu::~FichierRetenu() = default;
