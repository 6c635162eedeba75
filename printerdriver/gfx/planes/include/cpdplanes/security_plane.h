// The plane derived from the resin black plane, so that the used black panel keeps
// no readable copy of the card, and the fixed pattern of the driver's data file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cpdplanes/file_source.h"
#include "cpdplanes/plane_ops.h"

namespace cpd::planes {

// Name of the pattern file in the driver's folder.
inline constexpr char kSecurityPatternFileName[] = "cpdhelp.ks";

// Builds `out` from the black plane: mirror and swap of the inked runs in strips of
// 60 rows (mode 1, portrait pages) or 60 columns (mode 2, landscape pages).
// `source` is a copy of the black plane and is changed.
bool DeriveSecurityPlane(std::span<uint8_t> out, std::span<uint8_t> source, PlaneGeometry geometry, int mode);

// ORs the first plane-size bytes of the pattern file into `derived`, through the
// scratch plane `temp`. A missing file changes nothing.
void ApplySecurityPattern(FileSource& files, const std::string& path, std::span<uint8_t> derived,
                          std::span<uint8_t> temp);

}  // namespace cpd::planes
