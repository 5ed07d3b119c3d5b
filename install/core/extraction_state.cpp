/*
 * Holds the one global extraction record and resets it to zero.
 */
#include "extraction_state.h"

ExtractionState extraction;

void ResetExtractionState() {
    // Empty braces zero every field, as at process start.
    extraction = ExtractionState{};
}
