#pragma once

// The main window: every control of the design, the start-up, the status indicator, the log
// and the ways the program ends. The handlers of each group of controls live in their own
// source (connection_handlers.cpp, colour_handlers.cpp, effect_handlers.cpp,
// pixel_handlers.cpp, level_handlers.cpp, panel_handlers.cpp).

#include "arduino_nano.h"
#include "design.h"
#include "link_host.h"
#include "link_state.h"
#include "port_details.h"
#include "port_list.h"

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QScrollBar;
class QTimer;

namespace stripmixer {

class ClickableLabel;
class CommunicationLog;
class DesignFrame;
class FormZoeken;
class HangUpWatch;
class SketchUpload;

class StripMixer : public QWidget, public LinkHost {
    Q_OBJECT
public:
    using MessageBoxHook =
        std::function<void(const QString &text, MessageIcon icon, const QString &title)>;

    // The title of message boxes that bring none of their own.
    static constexpr const char *kApplicationTitle = "StripMixer";
    // Client width compact (the log panel cut off) and wide: the design's outer widths of 8025 and
    // 10905 twips less a fixed single border a side. The height never changes.
    static constexpr int kBorderWidth = 4;
    static constexpr int kCompactWidth = 8025 / 15 - 2 * kBorderWidth;
    static constexpr int kWideWidth = 10905 / 15 - 2 * kBorderWidth;
    static constexpr int kHeight = 10005 / 15;

    StripMixer(SerialPort &port, Clock &clock, QWidget *parent = nullptr);
    ~StripMixer() override;

    // The design's faces where the machine lacks them: "Comic Sans MS" as Comic Neue,
    // "MS Sans Serif" as Bitstream Vera Sans, else DejaVu Sans. The window installs them itself;
    // calling again is harmless.
    static void installFonts();

    // Every message box goes through here; with a hook set, the hook sees it instead of the user.
    static void setMessageBoxHook(MessageBoxHook hook);
    static bool hasMessageBoxHook();
    // What the port list learns of the devices behind the ports; the system's by default.
    static void setSerialDeviceSource(SerialDeviceSource source) { PortList::setDeviceSource(source); }
    void showMessage(const QString &text, MessageIcon icon = MessageIcon::None,
                     const QString &title = {});

    // What ending does after the port is closed. The default leaves the process at once, because
    // handlers may sit in nested waits whose remaining steps must not run.
    void setEndAction(std::function<void()> action);

    ArduinoNano &link() { return m_link; }
    // The search window while it is loaded, else null.
    FormZoeken *formZoeken() const { return m_formZoeken.get(); }
    // The log's exact text: every entry as CR, entry, CR.
    QString communicationText() const;
    // The log's text box (Text_Communication), made when it is first shown or written to: out of
    // sight in the compact window, it would cost a megabyte at start-up for nothing.
    CommunicationLog *communicationLog();

    void SetStatus(int code) override;
    void SelectedColor();
    // Which port the combo shows after a scan: the highest; at start-up the remembered device if
    // it is listed.
    using PortChoice = PortList::Choice;
    // Lists every Com port that opens now, in ascending order, each with the device behind it in
    // its tooltip, and says why a Nano's adapter that is plugged in has no port.
    void scanPorts(PortChoice choice = PortChoice::Highest) { m_portList->scan(choice); }
    // Why the last scan found no port for an adapter that is plugged in; "" when it had none.
    const QString &strandedAdapterMessage() const { return m_portList->strandedAdapterMessage(); }
    // Looks again at the ports whose device came or went, when the window is idle.
    void followPlug();

    // What the status strip shows; the link's state is what it shows.
    bool isReadyVisible() const;
    bool isBusyVisible() const;

    // LinkHost
    void linkStateChanged(LinkState state) override;
    void appendToLog(const std::string &entry) override;
    void messageBox(const std::string &text, MessageIcon icon = MessageIcon::None,
                    const std::string &title = {}) override;
    void showSearchWindow() override;
    void hideSearchWindow() override;
    void unloadSearchWindow() override;
    std::string portComboText() const override;
    std::string baudComboText() const override;
    int redPosition() const override;
    int greenPosition() const override;
    int bluePosition() const override;
    int waitValue() const override;
    int brightnessValue() const override;
    void showNumPixels(const std::string &count) override;
    void clearEffectInfo() override;
    void clearPixelDisplay() override;
    void boardChanged() override;
    void runStarted(int effect) override;
    void showRunStep(int effect, int cycle) override;
    void runEnded(bool gone) override;
    void showConnected() override;
    void showDisconnected() override;
    void connectionLost() override;

    // Uploading the sketch (upload_offer.cpp). The no-answer and wrong-sketch messages offer it;
    // with a hook set, the hook answers instead of the user (true: "Upload" was chosen).
    using UploadOfferHook =
        std::function<bool(const QString &text, MessageIcon icon, const QString &title)>;
    static void setUploadOfferHook(UploadOfferHook hook);
    void sketchMissingMessage(const std::string &text, int comNumber,
                              MessageIcon icon = MessageIcon::None,
                              const std::string &title = {}) override;
    // Uploads the sketch to Com `comNumber` under a progress dialog, then connects to it.
    void uploadSketch(int comNumber);
    SketchUpload *sketchUpload() const { return m_sketchUpload; }

    // Connection controls (connection_handlers.cpp)
    void CMD_ZoekPoorten_Click();
    void CMD_Verbind_Click();
    void ComboBaudRate_Click();
    void ResetConnection();
    void Timer_CheckInterface_Timer();

    // Colour mixer (colour_handlers.cpp). The bars' Change and Scroll handlers are one.
    void VScroll_Red_Change();
    void VScroll_Green_Change();
    void VScroll_Blue_Change();
    // Send the components that differ from the last sent ones, or three random ones; false once
    // the port has gone.
    bool SendColors();
    bool SendColorsRandom();
    void CMD_ShowColor_Click();

    // Pixel buttons and strip length (pixel_handlers.cpp)
    void CMD_SetPixel_Click(int index);
    void CMD_GetNumPixels_Click();
    void CMD_SetNumPixels_Click();

    // Brightness and speed (level_handlers.cpp). Scroll: the thumb dragged to `position`;
    // Change: the value set by a click, a key, the wheel or the release of the thumb.
    void HScroll_Brightness_Scroll(int position);
    void HScroll_Brightness_Change();
    void HScroll_Wait_Scroll(int position);
    void HScroll_Wait_Change();

    // Effects (effect_handlers.cpp): `index` is the effect code sent.
    void CMD_Bottom_Top_Click(int index);
    void CMD_All_Animations_Click();
    void CMD_Break_Click();
    void CMD_Reset_Leds_Click();
    void HScroll_NumCycles_Change();

    // Ending
    void CMD_Close_Click();

    // Panels: the log panel, the window background and the Info box (panel_handlers.cpp)
    void Show_Communication();
    void Image_Transparent_Frame_Click();
    void Label_Kop_Click();
    void CMD_Clear_text_Click();
    void CMD_Set_BGND_Color_Click();
    void CMD_Reset_Backgroud_Img_Click();
    void Label_Status_Halvorne_Click();
    // "2.5.0": major, minor and revision as the project sets them.
    static QString versionText();
    // The Info box's text, lines separated by CR.
    static QString infoText();
    // The picture the window shows now; null while it shows its background colour alone.
    const PictureParts &backgroundPicture() const { return m_backgroundPicture; }

    // Clicks put off until the link is Ready again, in the order they came.
    int deferredClicks() const { return static_cast<int>(m_deferred.size()); }

private:
    void connectPanelSignals();

    // What `control` does now, by the link's state (link_state.h). A Later response has been
    // taken care of here: `later` is kept to run once the link is Ready on this connection (a
    // second click on the same `key` of a pixel takes the first back, on any other control it
    // counts once). A press while the control's own wait goes on is dropped (Refused).
    Response admit(Control control, std::function<void()> later, int key = 0);
    void runDeferred();
    // Marks a control's own wait for as long as it lives, so a held key cannot nest it.
    class OwnWait {
    public:
        OwnWait(StripMixer &window, Control control);
        ~OwnWait();
        OwnWait(const OwnWait &) = delete;
        OwnWait &operator=(const OwnWait &) = delete;

    private:
        int &m_count;
    };

protected:
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Start-up, in the designed order.
    void Form_Load();
    // Closes the port if one is open, then ends.
    void endProgram();
    // The port is remembered for the next run once a board has answered on it.
    void rememberPort();

    // One builder per container (layout.cpp).
    void buildWindow();
    void buildColorMixer();
    void buildSpeed();
    void buildBrightness();
    void buildNumCycles();
    void buildNumLeds();
    void buildEffects();
    void buildSetPixel();
    void buildCommunication();
    void buildCommand();
    void buildLogPanel();
    void buildStatusBar();
    void connectSignals();
    // Each group of handlers wires its own controls.
    void connectMixerSignals();
    void connectPixelSignals();
    void connectLevelSignals();
    void connectEffectSignals();
    // Plays effect `effect` (or All Animations) through the link, `control`'s own wait held.
    void playRun(Control control, int effect);
    // After a wait with events (an effect run, the strip length's), when no run waits any more:
    // a brightness or speed moved meanwhile, which its handler could not send while "Busy", goes
    // to the board once, if it differs from what the board last got.
    void sendHeldBackLevels();
    // "82/value/", then "Ready" at once, as the brightness handler has it.
    void sendBrightness(int value);
    // The mixer's colour, red, green, blue.
    ArduinoNano::Colour mixedColour() const;
    // The pixel buttons as m_pixelsShown has them.
    void showPixels();
    // A colour bar at `position`: its label, its frame's tint, the swatch.
    void showColourBar(int position, QLabel *label, QWidget *tintFrame, const QColor &tint);

    // Shows `picture` behind the controls; a null picture leaves the background colour alone.
    void showBackgroundPicture(const PictureParts &picture);
    // A graphical button shows the picture a hidden picture box holds, white left out.
    static void showButtonPicture(QPushButton *button, const QLabel *pictureBox);

    ArduinoNano m_link;
    std::function<void()> m_endAction;
    // Created when first shown, destroyed when unloaded; shown again, it starts afresh.
    std::unique_ptr<FormZoeken> m_formZoeken;
    // The window's background picture; a null picture shows the background colour alone.
    PictureParts m_backgroundPicture;
    QRegion m_backgroundCovers;  // where its parts lie
    HangUpWatch *m_hangUpWatch = nullptr;  // notices a board unplugged while the window is idle
    struct Deferred {
        Control control;
        int key;
        ArduinoNano::ConnectionId connection;
        std::function<void()> action;
    };
    std::vector<Deferred> m_deferred;
    bool m_deferredPosted = false;
    std::array<int, kControls> m_ownWaits{};
    // What the pixel buttons show: the board's pixels while connected; clicked without a board,
    // what was clicked.
    std::array<BoardRecord::Pixel, BoardRecord::kShownPixels> m_pixelsShown{};
    // From a run's start until the link is Ready again (a run's recovery included).
    bool m_runShowing = false;
    QColor m_plainTitle;  // the title's colour without a run
    PortList *m_portList = nullptr;  // the port field and the device it stands for
    SketchUpload *m_sketchUpload = nullptr;  // while an upload runs
    // Which board went, for the failure message the link shows right after letting it go.
    QString m_goneBoard;
    // Starts an upload chosen in a message once the handler that showed it has finished.
    void startChosenUpload(int comNumber, int triesLeft);
    // The upload's progress dialog, shown with Cancel.
    QProgressDialog *makeUploadDialog(const QString &portName);
    // An upload has ended: its message if it failed, else Connect to the board.
    void uploadFinished(SketchUpload *upload, QProgressDialog *dialog, const QString &portName);

public:
    // The controls, named as designed (their object names are the same).
    QLabel *Picture1 = nullptr;
    ClickableLabel *Image_Transparent_Frame = nullptr;
    ClickableLabel *Label_Kop = nullptr;
    QLabel *Picture_Disconnect = nullptr;
    QLabel *Picture_Backup = nullptr;

    DesignFrame *Frame6 = nullptr;
    DesignFrame *Frame_Red = nullptr;
    DesignFrame *Frame_Green = nullptr;
    DesignFrame *Frame_Blue = nullptr;
    DesignFrame *Frame_Red_BackColor = nullptr;
    DesignFrame *Frame_Green_BackColor = nullptr;
    DesignFrame *Frame_Blue_BackColor = nullptr;
    QScrollBar *VScroll_Red = nullptr;
    QScrollBar *VScroll_Green = nullptr;
    QScrollBar *VScroll_Blue = nullptr;
    QLabel *Label_Red = nullptr;
    QLabel *Label_Green = nullptr;
    QLabel *Label_Blue = nullptr;
    QFrame *Picture_Selected_Color = nullptr;
    QPushButton *CMD_ShowColor = nullptr;

    DesignFrame *Frame1 = nullptr;
    QScrollBar *HScroll_Wait = nullptr;
    QLabel *Label_Wait = nullptr;
    DesignFrame *Frame9 = nullptr;
    QScrollBar *HScroll_Brightness = nullptr;
    QLabel *Label_Brightness = nullptr;
    DesignFrame *Frame2 = nullptr;
    QScrollBar *HScroll_NumCycles = nullptr;
    QLabel *Label_NumCycles = nullptr;
    QLabel *Label_Round = nullptr;
    QPushButton *CMD_Break = nullptr;
    DesignFrame *Frame3 = nullptr;
    QPushButton *CMD_GetNumPixels = nullptr;
    QLabel *Label_NumPixels = nullptr;
    QPushButton *CMD_SetNumPixels = nullptr;
    QLineEdit *Text_NumPixels = nullptr;

    DesignFrame *Frame5 = nullptr;
    // Indices 0 … 8, 12 and 13: the index is the effect code sent.
    std::map<int, QPushButton *> CMD_Bottom_Top;
    QPushButton *CMD_All_Animations = nullptr;
    QPushButton *CMD_Reset_Leds = nullptr;
    QLabel *Label_Info = nullptr;

    DesignFrame *Frame7 = nullptr;
    // Indices 1 … 16: pixel k - 1 of the strip.
    std::map<int, QPushButton *> CMD_SetPixel;

    DesignFrame *Frame_Communication = nullptr;
    QFrame *Picture_Status = nullptr;
    QLabel *Label_NotConnected = nullptr;
    QLabel *Label_Busy = nullptr;
    QLabel *Label_Ready = nullptr;
    QComboBox *ComboPoorten = nullptr;
    QComboBox *ComboBaudRate = nullptr;
    QPushButton *CMD_ZoekPoorten = nullptr;
    QPushButton *CMD_Verbind = nullptr;  // property "tag": "Connect" or "Disconnect"

    DesignFrame *Frame_Command = nullptr;
    QPushButton *CMD_Set_BGND_Color = nullptr;
    QPushButton *CMD_Reset_Backgroud_Img = nullptr;
    QPushButton *CMD_Close = nullptr;

    DesignFrame *Frame8 = nullptr;
    QPushButton *CMD_Clear_text = nullptr;
    CommunicationLog *Text_Communication = nullptr;  // null until communicationLog() makes it
    QLabel *Picture_Connect = nullptr;

    QLabel *Label_Status_Baud = nullptr;
    QLabel *Label_Status_Connected = nullptr;
    ClickableLabel *Label_Status_Halvorne = nullptr;

    QTimer *Timer_CheckInterface = nullptr;
};

}  // namespace stripmixer
