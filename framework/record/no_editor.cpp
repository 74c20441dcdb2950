// The editor of a module that has none.
#include "aeffeditor.h"

AEffEditor* createEditor(AudioEffect&, EditorHost&) {
    return nullptr;
}
