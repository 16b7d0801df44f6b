#pragma once

// Applies the stored graphics interface choice (configuration key "vapi"). Must run before
// the application object exists: Qt reads these attributes only at its construction.
void applyGraphicsInterface();
