#pragma once

// Shared by the fuzz targets: a private scratch folder per process, and
// checks on what a target left on disk.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestova_fuzz {

// A scratch folder for this process, created on first use and removed when
// the process exits.
const std::string& scratchFolder();

// Writes size bytes to path (replacing it); aborts when that fails.
void writeInput(const std::string& path, const std::uint8_t* data, std::size_t size);

// The files of one extraction run: the archive, and a destination folder
// three levels below the scratch folder, so that ".." escapes of up to
// three levels land somewhere they can be seen.
struct ExtractionLayout {
    std::string archive;      // scratch/input.zip
    std::string destination;  // scratch/jail/inner/dest
};
const ExtractionLayout& extractionLayout();

// Removes the destination's contents; the folders above it stay.
void resetDestination();

// Aborts when anything was created beside the destination folder or its
// parents, or below it resolves to a place outside it.
void checkNothingEscaped();

}  // namespace kestova_fuzz
