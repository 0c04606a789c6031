#pragma once
// The success rate of the update runs and the rollout share they saw, over
// time, as an SVG image that a browser opens: one point per hour, or per day
// when the runs span more than three days.
#include <string>
#include <vector>

#include "publier/bilans.hpp"

namespace kavri::publier {

std::string grapheBilan(const std::vector<Execution>& executions);

}  // namespace kavri::publier
