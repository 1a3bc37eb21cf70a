// Why a picture file could not be opened, in the user's words, from a look at the file's bytes: the
// load chain tells only that no decoder took the file.
#pragma once

#include <cstddef>
#include <string>

namespace pictavo {

// "the file is empty", "the file is cut short", "the picture data is damaged", "W x H pixels are more
// than the memory ceiling of N MB allows" or "not a picture format that pictavo reads (...)".
// `ceilingBytes` is the most pixel memory one bitmap may have.
std::string DescribeLoadFailure(const std::string& path, size_t ceilingBytes);

// Empty for a file that holds its whole picture as far as its end markers tell, else why not: a GIF
// without its trailer ("the file is cut short (its last frames are missing)"), a JPEG without the end
// of its last scan ("the file is cut short (its last rows are missing)").
std::string DescribeCutShort(const std::string& path);

// The format that the file's first bytes name ("gif", "png", "jpeg", "bmp"), or "" when they name
// none of them.
std::string SniffFormat(const std::string& path);

// The bitmap ceiling from the machine's memory: at most half of it, never above the platform's own,
// nor above $PICTAVO_MEMORY_LIMIT (bytes, or with K, M or G). Sets it and gives the most bytes one
// bitmap may have.
size_t ApplyMemoryCeiling();

// The most bytes one bitmap may have, as ApplyMemoryCeiling set it.
size_t BitmapCeiling();

// One of `workers` processes that convert at once: each gets its share of the ceiling.
void ShareMemoryCeiling(int workers);

}  // namespace pictavo
