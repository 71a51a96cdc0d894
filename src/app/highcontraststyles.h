#ifndef VDI_HIGHCONTRASTSTYLES_H
#define VDI_HIGHCONTRASTSTYLES_H

// The high-contrast look: one variant of every sheet of styles.h, with the
// same layout and sizes (fonts, padding, borders' widths, radii), only
// other colours: text at 4.5:1 or more against what it stands on, control
// edges, indicators and focus rings at 3:1 or more. Every rule with a fill
// names its text colour as well, so a dark system palette (a high-contrast
// theme) leaves no light text on a light fill. Used instead of the default
// sheets when the platform asks for high contrast or the settings say so
// (app/look.h).
namespace HighContrastStyles {

inline constexpr char gradientBackground[] =
    "QWidget { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dbeafe, stop:1 #93c5fd); }";

inline constexpr char panel[] = "QWidget {   background-color: #f5f7fa;   border-radius: 12px;   color: #0f172a;}";

inline constexpr char title[] = "font-size: 24px;font-weight: bold;color: #2c3e50;padding: 10px 0;";

inline constexpr char input[] = "QLineEdit {   background-color: white;   border: 2px solid #64748b;   "
                                "border-radius: 8px;   padding: 12px 15px;   font-size: 14px;   color: #0f172a;}"
                                "QLineEdit:focus {   border: 2px solid #1d4ed8;   background-color: white;}";

inline constexpr char checkBox[] =
    "QCheckBox {   font-size: 13px;   color: #475569;   spacing: 5px;}QCheckBox::indicator {   width: 18px;   "
    "height: 18px;   border: 2px solid #64748b;   border-radius: 4px;   background-color: white;}"
    "QCheckBox::indicator:checked {   background-color: #1d4ed8;   border-color: #1d4ed8;}"
    "QCheckBox::indicator:checked:hover {   background-color: #1e40af;}"
    "QCheckBox:focus {   color: #1d4ed8;   outline: none;}QCheckBox::indicator:focus {   border-color: #1d4ed8;}";

inline constexpr char languageButton[] =
    "QPushButton {   background: transparent;   border: none;   font-size: 20px;   padding: 6px 0px;   "
    "qproperty-alignment: AlignCenter;}QPushButton::menu-indicator {   image: none;}QPushButton:hover {   "
    "background: transparent;}QPushButton:pressed {   background: transparent;}"
    "QPushButton:focus {   border: 2px solid #1d4ed8;   border-radius: 8px;   padding: 4px 0px;   outline: none;}";

inline constexpr char menu[] =
    "QMenu {   background-color: white;   border: 1px solid #64748b;   border-radius: 8px;   "
    "padding: 5px;   color: #0f172a;}QMenu::item {   padding: 8px 20px;   border-radius: 4px;}"
    "QMenu::item:selected {   background-color: #1d4ed8;   color: white;}";

inline constexpr char loginButton[] =
    "QPushButton {   background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1d4ed8, stop:1 #1e40af);   "
    "color: white;   border: none;   border-radius: 8px;   font-size: 16px;   font-weight: bold;   padding: 12px;}"
    "QPushButton:hover {   background-color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #1e40af, stop:1 "
    "#1e3a8a);}QPushButton:pressed {   background-color: #1e3a8a;}QPushButton:disabled {   background-color: "
    "#e2e8f0;   color: #334155;}"
    "QPushButton:focus {   border: 2px solid #1d4ed8;   background-clip: content;   padding: 2px;   outline: none;}";

inline constexpr char message[] = "font-size: 13px;color: #b91c1c;padding: 5px;";

inline constexpr char box[] = "QWidget {   background-color: #f5f7fa;   border-radius: 8px;   color: #0f172a;}";

inline constexpr char listButton[] =
    "QPushButton {   background-color: white;   border: 2px solid #64748b;   border-radius: 8px;   font-size: "
    "14px;   padding: 10px 20px;   color: #4400ff;}QPushButton:hover {   border-color: #3b82f6;   "
    "background-color: #f0f9ff;}QPushButton:pressed {   background-color: #e1e8ed;}QPushButton:disabled {   "
    "background-color: #e2e8f0;   color: #334155;}"
    "QPushButton:focus {   border-color: #1d4ed8;   outline: none;}";

inline constexpr char status[] = "font-size: 13px;color: #475569;padding: 5px;";

inline constexpr char cardScroll[] =
    "QScrollArea { background: transparent; border: none; } QScrollArea > QWidget { background: transparent; }"
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 0px 0px 0px 2px; border: none; }"
    "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px 0px 0px 0px; border: none; }"
    "QScrollBar::handle { background-color: #64748b; border-radius: 4px; min-height: 30px; min-width: 30px; }"
    "QScrollBar::handle:hover { background-color: #475569; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
    "QAbstractScrollArea::corner { background: transparent; border: none; }";

inline constexpr char card[] = "QFrame {   background-color: #f5f7fa;   border: 2px solid #64748b;   border-radius: "
                               "8px;   padding: 20px;   color: #0f172a;}";

inline constexpr char cardFocus[] = "QFrame:focus {   border-color: #1d4ed8;}";

inline constexpr char cardName[] =
    "font-size: 20px;font-weight: bold;color: #1e40af;background-color: #dbeafe;padding: 8px 12px;border-radius: "
    "6px;";

// The ring is black: 3:1 against the button's blue and far more against
// the card around it.
inline constexpr char cardButton[] =
    "QPushButton {   background-color: #1d4ed8;   border: none;   border-radius: 6px;   font-size: 15px;   padding: "
    "12px 24px;   color: white;}QPushButton:hover {   background-color: #2563eb;}QPushButton:pressed {   "
    "background-color: #1e3a8a;}QPushButton:disabled {   background-color: #e2e8f0;   color: #334155;}"
    "QPushButton:focus {   border: 2px solid #000000;   padding: 10px 22px;   outline: none;}";

} // namespace HighContrastStyles

#endif // VDI_HIGHCONTRASTSTYLES_H
