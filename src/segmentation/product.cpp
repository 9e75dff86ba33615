/*
 * Copies the product string before showing the notice, then returns that copy after the hook.
 */
#include "segmentation/product.h"

#include "platform/message_box.h"

namespace trovano::arbel {

std::u16string ShowProductNotice() {
  std::u16string result(kProductVersion);
  ShowMessageBox(u"Ollwen WordSegmentation V2.0\nCopyright (C) Ollwen. All rights reserved.");
  return result;
}

}  // namespace trovano::arbel
