#pragma once

// Keeps the focused control in view when its page lays out again: where a control in a scroll
// area's page has the focus and shows in the area, and the page's layout (or the area's size) then
// changes so that it leaves the area, the area scrolls it back into view once the layout has
// settled. What the user scrolled away stays away: a control that was already out of view when
// the layout changed is left where it is, a page the user scrolls (the wheel, its bars) before the
// layout settled stays where the user takes it, and scrolling alone never moves the page back.
namespace FocusInView {

// Starts it for the running application. More calls change nothing.
void install();

} // namespace FocusInView
