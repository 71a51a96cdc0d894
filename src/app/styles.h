#ifndef VDI_STYLES_H
#define VDI_STYLES_H

// The window's style sheets, kept in one place so the pages and the cards
// read as layout only. The login page's widgets and the list page's bar
// carry theirs; the gradient, the list's panel and the cards are drawn
// through models that carry them (vms/cardstyle.h).
namespace Styles {

inline constexpr char gradientBackground[] =
    "QWidget { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dbeafe, stop:1 #93c5fd); }";

inline constexpr char panel[] = "QWidget {   background-color: #f5f7fa;   border-radius: 12px;}";

inline constexpr char title[] = "font-size: 24px;font-weight: bold;color: #2c3e50;padding: 10px 0;";

inline constexpr char input[] = "QLineEdit {   background-color: white;   border: 2px solid #e1e8ed;   "
                                "border-radius: 8px;   padding: 12px 15px;   font-size: 14px;   color: #4a5568;}"
                                "QLineEdit:focus {   border: 2px solid #3b82f6;   background-color: white;}";

inline constexpr char checkBox[] =
    "QCheckBox {   font-size: 13px;   color: #64748b;   spacing: 5px;}QCheckBox::indicator {   width: 18px;   "
    "height: 18px;   border: 2px solid #cbd5e1;   border-radius: 4px;   background-color: white;}"
    "QCheckBox::indicator:checked {   background-color: #3b82f6;   border-color: #3b82f6;}"
    "QCheckBox::indicator:checked:hover {   background-color: #2563eb;}"
    // Keyboard focus: the box's frame and its label in the accent colour.
    "QCheckBox:focus {   color: #3b82f6;   outline: none;}QCheckBox::indicator:focus {   border-color: #3b82f6;}";

inline constexpr char languageButton[] =
    "QPushButton {   background: transparent;   border: none;   font-size: 20px;   padding: 6px 0px;   "
    "qproperty-alignment: AlignCenter;}QPushButton::menu-indicator {   image: none;}QPushButton:hover {   "
    "background: transparent;}QPushButton:pressed {   background: transparent;}"
    // Keyboard focus: a ring in the accent colour, the globe where it was.
    "QPushButton:focus {   border: 2px solid #3b82f6;   border-radius: 8px;   padding: 4px 0px;   outline: none;}";

inline constexpr char menu[] =
    "QMenu {   background-color: white;   border: 1px solid #e1e8ed;   border-radius: 8px;   "
    "padding: 5px;}QMenu::item {   padding: 8px 20px;   border-radius: 4px;}"
    "QMenu::item:selected {   background-color: #3b82f6;   color: white;}";

inline constexpr char loginButton[] =
    "QPushButton {   background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3b82f6, stop:1 #2563eb);   "
    "color: white;   border: none;   border-radius: 8px;   font-size: 16px;   font-weight: bold;   padding: 12px;}"
    "QPushButton:hover {   background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #2563eb, stop:1 "
    "#1d4ed8);}QPushButton:pressed {   background-color: #1e40af;}QPushButton:disabled {   background-color: "
    "#cbd5e1;   color: #94a3b8;}"
    // Keyboard focus: a ring in the accent colour, set off from the blue
    // button by a gap (the fill shrinks to the content box); the text,
    // centred, stays where it was.
    "QPushButton:focus {   border: 2px solid #3b82f6;   background-clip: content;   padding: 2px;   outline: none;}";

inline constexpr char message[] = "font-size: 13px;color: #dc3545;padding: 5px;";

inline constexpr char box[] = "QWidget {   background-color: #f5f7fa;   border-radius: 8px;}";

inline constexpr char listButton[] =
    "QPushButton {   background-color: white;   border: 2px solid #e1e8ed;   border-radius: 8px;   font-size: "
    "14px;   padding: 10px 20px;   color: #4400ff;}QPushButton:hover {   border-color: #3b82f6;   "
    "background-color: #f0f9ff;}QPushButton:pressed {   background-color: #e1e8ed;}QPushButton:disabled {   "
    "background-color: #cbd5e1;   color: #94a3b8;}"
    // Keyboard focus: the frame in the accent colour.
    "QPushButton:focus {   border-color: #3b82f6;   outline: none;}";

inline constexpr char status[] = "font-size: 13px;color: #64748b;padding: 5px;";

// The scroll area around the card container: frameless and transparent, so
// the page looks as without it while the cards fit.
inline constexpr char cardScroll[] =
    "QScrollArea { background: transparent; border: none; } QScrollArea > QWidget { background: transparent; }"
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 0px 0px 0px 2px; border: none; }"
    "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px 0px 0px 0px; border: none; }"
    "QScrollBar::handle { background-color: #cbd5e1; border-radius: 4px; min-height: 30px; min-width: 30px; }"
    "QScrollBar::handle:hover { background-color: #94a3b8; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
    "QAbstractScrollArea::corner { background: transparent; border: none; }";

inline constexpr char card[] =
    "QFrame {   background-color: #f5f7fa;   border: 2px solid #e1e8ed;   border-radius: 8px;   padding: 20px;}";

// A card that holds the keyboard focus (after its Start button disabled
// itself): its frame in the accent colour.
inline constexpr char cardFocus[] = "QFrame:focus {   border-color: #3b82f6;}";

inline constexpr char cardName[] =
    "font-size: 20px;font-weight: bold;color: #1e40af;background-color: #dbeafe;padding: 8px 12px;border-radius: "
    "6px;";

inline constexpr char cardButton[] =
    "QPushButton {   background-color: #93c5fd;   border: none;   border-radius: 6px;   font-size: 15px;   padding: "
    "12px 24px;   color: white;}QPushButton:hover {   background-color: #60a5fa;}QPushButton:pressed {   "
    "background-color: #1e40af;}QPushButton:disabled {   background-color: #cbd5e1;   color: #94a3b8;}"
    // Keyboard focus: a ring in the accent colour, inside the button's own
    // edge (the padding gives up its width), so nothing moves.
    "QPushButton:focus {   border: 2px solid #3b82f6;   padding: 10px 22px;   outline: none;}";

} // namespace Styles

#endif // VDI_STYLES_H
