#pragma once
// Everything of the program model and SysEx codec.

#include "velmar/core/error.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/name_tidy.hpp"
#include "velmar/core/program.hpp"
#include "velmar/core/selection.hpp"
#include "velmar/core/sysex.hpp"
#include "velmar/core/syx.hpp"
