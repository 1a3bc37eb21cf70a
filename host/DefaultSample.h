// The picture that `pictavo play` shows when it is given none: the animated sample samples/anim.gif,
// compiled into the program.
#pragma once

#include <cstddef>
#include <string>

// The bytes, made at build time by cmake/EmbedBytes.cmake.
extern const unsigned char kDefaultSample[];
extern const size_t kDefaultSampleSize;

namespace pictavo {

// The sample's file name.
extern const char kDefaultSampleName[];

// Writes the sample into a new private temporary folder (under $TMPDIR, else /tmp) under its own
// name, so that the player opens it like any file; both are removed at the end (RestoreAll, also on
// Ctrl-C). False with what failed and why.
bool WriteDefaultSample(std::string* path, std::string* subject, std::string* reason);

}  // namespace pictavo
