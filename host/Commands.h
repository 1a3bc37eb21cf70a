// The subcommands of pictavo. Each takes the arguments after its name and gives the exit code.
#pragma once

#include <string>
#include <vector>

namespace pictavo {

using Arguments = std::vector<std::string>;

int RunPlay(const Arguments& arguments);
int RunInfo(const Arguments& arguments);
int RunRegister(const Arguments& arguments, bool registering);
int RunConvert(const Arguments& arguments);

// Prints the help of a command ("" for the whole program) on stdout.
void PrintHelp(const std::string& command);

// True for --help and -h.
bool IsHelp(const std::string& argument);

// True for --version; PrintVersion writes "pictavo VERSION" on stdout.
bool IsVersion(const std::string& argument);
void PrintVersion();

// An option that takes a value, as "--name VALUE" or "--name=VALUE". When `arguments[*at]` is that
// option, stores the value, moves *at past it and returns true; `missing` is set when no value
// follows.
bool TakeValue(const Arguments& arguments, size_t* at, const std::string& name, std::string* value, bool* missing);

// "WxH" with both between 1 and 32767 (the player's rectangle has 16-bit signed extents).
bool ParseSize(const std::string& text, int* width, int* height);

// The largest extent the player's rectangle and so the host window can have.
constexpr int kMaxExtent = 32767;

}  // namespace pictavo
