/*
 * Defines the one record that the keyboard interrupt and main flow share.
 */
#include "scroller/scroller_state.h"

PROGRAM_VARIABLE ScrollerState Scroller;
