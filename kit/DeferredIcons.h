#pragma once

// Makes the application's style hand out the toolbar and menu bar extension icons undecoded:
// every menu bar asks for one when it is made, and decoding it probes every image-format plugin,
// a good part of the start-up, for a button that shows only when the bar overflows. Call once
// after the QApplication is made and before any window; the style keeps its look.
void DeferExtensionIcons();
