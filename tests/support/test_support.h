#pragma once

// Everything a test of this project usually needs.
#include "support/print_to.h"
#include "support/process_state.h"
#include "support/recorded_file.h"
#include "support/run_task.h"
#include "support/signal_log.h"
#include "support/temp_home.h"
#include "support/temp_project.h"
