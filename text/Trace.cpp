/*
 * Discards both arguments, so calling it changes no conversion's outcome.
 */
#include "text/TextConvert.h"

void TraceConversion(int result, const char* label) {}
