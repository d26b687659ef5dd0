// The message-box kinds of the main form's ShowMsg: a header of their own so that the features'
// logic (the secure format's outcome) names a kind without the form.
#pragma once

namespace msgkind {
inline constexpr int Information = 1;
inline constexpr int Question = 2;
inline constexpr int Error = 3;
}  // namespace msgkind
