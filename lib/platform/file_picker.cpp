#include "platform/file_picker.h"

namespace hv {

FilePicker::~FilePicker() = default;

} // namespace hv
