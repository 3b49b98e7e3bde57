#pragma once
// Repairs the gate ids of a loaded workspace: the session's gate counter is brought above every id
// found, and link ids shared by gates of different kinds are split.
#include "gating/GateModel.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace kestrilo::GateIdRepair {

// Raises nextGid above every "g<n>" or "q<n>" gate id, link id and quadrant-set id; never lowers it.
void resyncCounter(const std::unordered_map<std::string, FileWs>& files, int64_t& nextGid);

// Where gates of different kinds share a link id, the kind first in string order keeps it and each
// further kind gets "g<nextGid>" (the counter advancing). Returns the number of gates relinked.
int64_t repairCollidedLinks(std::unordered_map<std::string, FileWs>& files, int64_t& nextGid);

}  // namespace kestrilo::GateIdRepair
