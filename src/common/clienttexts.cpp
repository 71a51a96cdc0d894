/*
 * Turns a message key and a language code into one text by two linear searches over constant
 * tables. The position of the code in languages is the column, and every entry holds its texts in
 * that same order, so both tables must change together. Nothing is built or cached at run time:
 * each lookup scans the arrays and makes a new QString. A new row needs keyCount raised in the
 * header; with a count above the rows given, the rest would hold null pointers.
 */
#include "common/clienttexts.h"

namespace ClientTexts {

// The first place is also the fallback, since lookup starts at column 0. Swapping two codes
// without swapping the texts of every entry shows the wrong language, with no compile error.
const std::array<const char *, languageCount> languages = {"en_US", "zh_CN", "zh_TW", "ja_JP"};

// clang-format off
const std::array<Entry, keyCount> entries = {{
    {"rdp_title",
     {"Remote desktop",
      "远程桌面",
      "遠端桌面",
      "リモートデスクトップ"}},
    {"rdp_unreachable",
     {"The virtual machine could not be reached. Make sure it is running (start it from the machine list), then connect again. If it still fails, ask your administrator.",
      "无法连接到虚拟机。请确认虚拟机正在运行（可在虚拟机列表中开机），然后重新连接。如果仍然失败，请联系管理员。",
      "無法連線到虛擬機。請確認虛擬機正在運行（可在虛擬機列表中開機），然後重新連接。如果仍然失敗，請聯絡管理員。",
      "仮想マシンに接続できませんでした。仮想マシンが起動していることを確認し（一覧から起動できます）、もう一度接続してください。それでも失敗する場合は管理者に連絡してください。"}},
    {"rdp_signin_refused",
     {"The virtual machine refused the sign-in or ended the connection. Connect again; if it is refused again, ask your administrator to check your account on the machine.",
      "虚拟机拒绝了登录或断开了连接。请重新连接；如果再次被拒绝，请联系管理员检查您在该虚拟机上的账户。",
      "虛擬機拒絕了登入或中斷了連線。請重新連接；如果再次被拒絕，請聯絡管理員檢查您在該虛擬機上的帳戶。",
      "仮想マシンがサインインを拒否したか、接続を切断しました。もう一度接続してください。再び拒否される場合は、管理者にこのマシンのアカウントを確認してもらってください。"}},
    {"rdp_certificate",
     {"The virtual machine's certificate is not trusted or has changed since the last connection, so no connection was made. Ask your administrator to confirm the machine's certificate before you connect again.",
      "虚拟机的证书不受信任或自上次连接以来已更改，因此未建立连接。请先联系管理员确认该虚拟机的证书，然后再连接。",
      "虛擬機的憑證不受信任或自上次連線以來已變更，因此未建立連線。請先聯絡管理員確認該虛擬機的憑證，然後再連接。",
      "仮想マシンの証明書が信頼されていないか、前回の接続から変更されているため、接続しませんでした。もう一度接続する前に、管理者にマシンの証明書を確認してもらってください。"}},
    {"rdp_no_client",
     {"No remote-desktop program is installed. Install the FreeRDP client (the package freerdp2-x11), then connect again.",
      "未安装远程桌面程序。请安装 FreeRDP 客户端（软件包 freerdp2-x11），然后重新连接。",
      "未安裝遠端桌面程式。請安裝 FreeRDP 用戶端（套件 freerdp2-x11），然後重新連接。",
      "リモートデスクトッププログラムがインストールされていません。FreeRDP クライアント（パッケージ freerdp2-x11）をインストールしてから、もう一度接続してください。"}},
    {"rdp_no_client_windows",
     {"The remote-desktop program (wfreerdp.exe) is missing from the VDI Client installation. Reinstall VDI Client or ask your administrator, then connect again.",
      "VDI Client 的安装中缺少远程桌面程序（wfreerdp.exe）。请重新安装 VDI Client 或联系管理员，然后重新连接。",
      "VDI Client 的安裝中缺少遠端桌面程式（wfreerdp.exe）。請重新安裝 VDI Client 或聯絡管理員，然後重新連接。",
      "VDI Client のインストールにリモートデスクトッププログラム（wfreerdp.exe）がありません。VDI Client を再インストールするか管理者に連絡してから、もう一度接続してください。"}},
    {"rdp_failed",
     {"The remote desktop could not be opened. Connect again; if it keeps failing, ask your administrator.",
      "无法打开远程桌面。请重新连接；如果一直失败，请联系管理员。",
      "無法開啟遠端桌面。請重新連接；如果一直失敗，請聯絡管理員。",
      "リモートデスクトップを開けませんでした。もう一度接続してください。失敗が続く場合は管理者に連絡してください。"}},
}};
// clang-format on

QString lookup(const QString &language, const QString &key)
{
    // Stays 0, English, when no code matches. The match is exact and case-sensitive: "ja_JP" gives
    // column 3, "ja" gives 0.
    std::size_t column = 0;
    for (std::size_t i = 0; i < languageCount; ++i) {
        if (language == QLatin1String(languages[i]))
            column = i;
    }
    // The first row with the key wins, so a duplicate further down is never reached. Keys are read
    // as Latin-1 and should stay ASCII; the texts are UTF-8.
    for (const Entry &entry : entries) {
        if (key == QLatin1String(entry.key))
            return QString::fromUtf8(entry.texts[column]);
    }
    return key;
}

} // namespace ClientTexts
