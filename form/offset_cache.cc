// The form's state on the main object: its offset cache.
#include "form/offset_cache.h"

#include "core/objects.h"

namespace {

struct FormState : ObjectState {
  FormOffsetCache offsets;
};

}  // namespace

FormOffsetCache& FormOffsetsOf(Yorozu& y) { return y.states.Get<FormState>(StateSlot::kForm).offsets; }
