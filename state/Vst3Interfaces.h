#pragma once

// The VST3 interfaces the state layer talks to a host through. Only their declarations are used:
// calls through their tables and the interface ids, which the headers define as constants.
// Nothing of the VST3 SDK is linked. The SDK's headers are not clean at our warning level.

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow",
                                     "-Wsign-conversion",
                                     "-Wconversion",
                                     "-Wnon-virtual-dtor",
                                     "-Wextra-semi",
                                     "-Wzero-as-null-pointer-constant",
                                     "-Wold-style-cast",
                                     "-Wpedantic",
                                     "-Wunused-parameter",
                                     "-Wcast-align",
                                     "-Wuseless-cast",
                                     "-Wredundant-decls")
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE
