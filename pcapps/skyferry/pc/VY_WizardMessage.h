#pragma once
// The wizard's messages: a text of the language library by number, its
// placeholder filled when it has one, in the application's message box with
// an OK button and no icon.

#include <cstdint>
#include <string>
#include <vector>

namespace vy {

void ShowWizardMessage(std::uint32_t number, const std::vector<std::wstring>& arguments = {});

}  // namespace vy
