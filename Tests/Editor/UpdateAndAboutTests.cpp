/*
 * Tests the editor's update check and its about and update dialogs against a local HTTP server
 * standing in for the update server. Each editor test builds a ShownEditor, which points
 * UpdateCheck at that server, shows the editor in a real window, and afterwards deletes the editor
 * and clears the address again. The test waits with pumpUntil until UpdateCheck::pendingCount() is
 * zero, then calls tick() so the editor's timer copies the result into the badge. Dialog tests
 * click the logo or the badge, find the box through modalAlert, and close it by button or Escape
 * until no modal component remains.
 */
#include "DialogTexts.h"
#include "EditorTestSupport.h"
#include "LocalHttpServer.h"
#include "UpdateCheck.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>


namespace
{

// Looks only at modal index 0 and yields nullptr when nothing is modal or that component is no
// AlertWindow; the dialog tests read nullptr as "every box is closed".
juce::AlertWindow* modalAlert()
{
    auto* mcm = juce::ModalComponentManager::getInstance();
    return mcm->getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (mcm->getModalComponent (0)) : nullptr;
}

// Captions in the window's own button order, so one comparison checks both the texts and their
// order.
std::vector<juce::String> buttonTexts (juce::AlertWindow& w)
{
    std::vector<juce::String> texts;
    for (int i = 0; i < w.getNumButtons(); ++i)
        texts.push_back (w.getButton (i)->getButtonText());
    return texts;
}

// One editor, shown in a real window, checking against the given server.
struct ShownEditor
{
    explicit ShownEditor (const std::string& server)
    {
        // EXPECT_TRUE records a failure if the local address is refused.
        EXPECT_TRUE (UpdateCheck::setServerAddress (server));
        editor.reset (processor.createEditorIfNeeded());
        editor->addToDesktop (0);
        editor->setVisible (true);
        // The controls are looked up once, after the editor exists; the tests reach the badge and
        // the logo through them.
        controls = controlsOf (*editor);
    }

    ~ShownEditor()
    {
        editor.reset();
        // An empty address clears the override, so the next test starts from the default request
        // address that AddressIsTheServerPathAndVersion expects.
        UpdateCheck::setServerAddress ({});
    }

    // Runs the editor's timer callback at once instead of waiting for the timer; the reference
    // dynamic_cast throws std::bad_cast if the editor is not a juce::Timer.
    void tick() { dynamic_cast<juce::Timer&> (*editor).timerCallback(); }

    // Declared before editor, so even without the explicit reset the editor would be destroyed
    // before the processor that created it.
    TavimoreAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Controls controls;
};

struct WebsiteRecorder
{
    // The launcher records each URL, with its parameters, instead of opening it; the destructor
    // puts back an empty launcher.
    WebsiteRecorder() { Website::setLauncher ([this] (const juce::URL& u) { opened.push_back (u.toString (true)); }); }
    ~WebsiteRecorder() { Website::setLauncher ({}); }
    std::vector<juce::String> opened;
};

} // namespace

// Only status 202 shows the badge, whatever the body, so a 200 whose body names a version shows
// nothing. In the redirect case the server sees six request lines: the first request and five
// redirects, after which the check gives up.
TEST (UpdateCheck, OnlyStatus202ShowsTheBadge)
{
    using M = LocalHttpServer::Mode;
    struct Case { const char* what; M mode; int status; const char* body; bool badge; };
    const Case cases[] = {
        { "202, empty", M::answer, 202, "", true },
        { "202 with a body", M::answer, 202, "version 2.0.0 is out", true },
        { "200 announcing a version", M::answer, 200, "new version 2.0.0", false },
        { "404", M::answer, 404, "", false },
        { "500", M::answer, 500, "", false },
        { "endless redirects", M::redirectForever, 302, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LocalHttpServer server (c.mode, c.status, c.body);
        ShownEditor shown (server.address());
        ASSERT_TRUE (shown.editor->isShowing());
        // Waits until the check has ended, so tick() reads a finished result.
        ASSERT_TRUE (pumpUntil ([] { return UpdateCheck::pendingCount() == 0; }));
        shown.tick();
        EXPECT_EQ (shown.controls.badge->isVisible(), c.badge);

        const auto lines = server.requestLines();
        ASSERT_FALSE (lines.empty());
        EXPECT_EQ (lines.front(), "GET /tavimore_update.php?v=1.0.0 HTTP/1.1");
        if (c.mode == M::redirectForever)
            EXPECT_EQ (lines.size(), 6u);  // the request and five redirects
    }
}

TEST (UpdateCheck, RefusedConnectionShowsNoBadge)
{
    // closedPort has no listener, so the connection is refused; the check must still end and leave
    // the badge hidden.
    ShownEditor shown ("http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
    ASSERT_TRUE (pumpUntil ([] { return UpdateCheck::pendingCount() == 0; }));
    shown.tick();
    EXPECT_FALSE (shown.controls.badge->isVisible());
}

// Run by the CTest UpdateCheckWithoutLibcurl, where no libcurl can be opened; skipped elsewhere.
TEST (UpdateCheck, WithoutLibcurlNothingIsAsked)
{
    if (std::getenv ("TAVIMORE_TEST_WITHOUT_LIBCURL") == nullptr)
        GTEST_SKIP() << "needs a machine without libcurl (Tests/Portable/without_libcurl.sh)";

    // With RTLD_NOLOAD, dlopen returns a handle only for an already loaded library, so this loop
    // shows no libcurl is in the process and the next shows none can be opened. The editor must
    // still show, and the server must see no request at all.
    for (auto* name : { "libcurl.so", "libcurl.so.4", "libcurl.so.3", "libcurl-gnutls.so.4", "libcurl-gnutls.so.3" })
        ASSERT_EQ (dlopen (name, RTLD_LAZY | RTLD_NOLOAD), nullptr) << name << " is loaded";

    for (auto* name : { "libcurl.so", "libcurl.so.4", "libcurl-gnutls.so.4" })
        ASSERT_EQ (dlopen (name, RTLD_LAZY), nullptr) << name << " opens";

    LocalHttpServer server (LocalHttpServer::Mode::answer, 202, "");
    {
        ShownEditor shown (server.address());
        ASSERT_TRUE (shown.editor->isShowing());
        ASSERT_TRUE (pumpUntil ([] { return UpdateCheck::pendingCount() == 0; }));
        shown.tick();
        EXPECT_FALSE (shown.controls.badge->isVisible());
        EXPECT_TRUE (shown.editor->isShowing());
    }
    EXPECT_TRUE (server.requestLines().empty());
}

TEST (UpdateCheck, AddressIsTheServerPathAndVersion)
{
    // The default address is https and ends in the path and version; a non-local server is
    // refused, and a local one replaces scheme, host and port while the path and query stay.
    EXPECT_TRUE (UpdateCheck::requestAddress().endsWith ("/tavimore_update.php?v=1.0.0"));
    EXPECT_TRUE (UpdateCheck::requestAddress().startsWith ("https://"));
    EXPECT_FALSE (UpdateCheck::setServerAddress ("https://elsewhere.example"));
    EXPECT_TRUE (UpdateCheck::setServerAddress ("http://127.0.0.1:9"));
    EXPECT_EQ (UpdateCheck::requestAddress(), "http://127.0.0.1:9/tavimore_update.php?v=1.0.0");
    UpdateCheck::setServerAddress ({});
}

TEST (UpdateCheck, EditorNeverWaitsAndALateAnswerChangesNothing)
{
    // The server takes the request but answers only when release() is called.
    LocalHttpServer server (LocalHttpServer::Mode::stallUntilReleased);
    ShownEditor shown (server.address());

    // The window is up while the server has not answered. (The server never answers before
    // its release; a check also ends by itself after 3 s without an answer, the plug-in's
    // time-out, and the lines below run as soon as the request has arrived.)
    EXPECT_EQ (server.answersSent(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return server.requestsSeen() == 1; }));
    shown.tick();
    EXPECT_FALSE (shown.controls.badge->isVisible());
    // The check is still pending while the window is up and idle, so opening the editor did not
    // wait for the answer.
    EXPECT_EQ (UpdateCheck::pendingCount(), 1);

    // The editor is gone; its answer arrives now and must be dropped quietly.
    shown.editor.reset();
    // A 202 would show the badge if the editor still lived; the test only requires the check to
    // end and the answer to be sent.
    server.release (202);
    ASSERT_TRUE (pumpUntil ([] { return UpdateCheck::pendingCount() == 0; }));
    EXPECT_EQ (server.answersSent(), 1);
}

// Ten editors opened and closed on one processor start ten checks, each stalled by the server;
// editorBeingDeleted is called by hand after each reset. Destroying that processor must end every
// pending check and its thread at once, before any answer.
TEST (UpdateCheck, LastInstanceStopsPendingChecksAndLeavesNoThread)
{
    LocalHttpServer server (LocalHttpServer::Mode::stallUntilReleased);
    UpdateCheck::setServerAddress (server.address());
    {
        TavimoreAudioProcessor processor;
        for (int i = 0; i < 10; ++i)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            editor.reset();
            processor.editorBeingDeleted (nullptr);
        }
        // Counted as soon as the requests have arrived, well inside the checks' own 3 s time-out.
        ASSERT_TRUE (pumpUntil ([&] { return server.requestsSeen() == 10; }));
        EXPECT_EQ (UpdateCheck::pendingCount(), 10);
        EXPECT_EQ (updateThreads(), 10);
    }
    UpdateCheck::setServerAddress ({});

    // Checked right after the processor's scope closes, with no pumping, so the stop happened in
    // its destruction.
    EXPECT_EQ (UpdateCheck::pendingCount(), 0);
    EXPECT_EQ (updateThreads(), 0);
    EXPECT_EQ (server.answersSent(), 0);
}

// In both languages the message has eight lines: the version, a blank line, four text lines, a
// blank line and a closing line, with no trailing newline. The button caption carries two spaces
// on each side.
TEST (DialogTexts, AboutBoxTextsInBothLanguages)
{
    EXPECT_EQ (DialogTexts::aboutTitle (false), "About Tavimore");
    EXPECT_EQ (DialogTexts::aboutTitle (true), juce::String::fromUTF8 ("Tavimoreについて"));

    for (bool japanese : { false, true })
    {
        const auto lines = juce::StringArray::fromLines (DialogTexts::aboutMessage (japanese));
        ASSERT_EQ (lines.size(), 8);
        EXPECT_EQ (lines[0], "Version:1.0.0");
        EXPECT_TRUE (lines[1].isEmpty());
        for (int i = 2; i < 6; ++i)
            EXPECT_TRUE (lines[i].isNotEmpty());
        EXPECT_TRUE (lines[6].isEmpty());
        EXPECT_TRUE (lines[7].contains ("2026") && lines[7].contains ("Quorvane"));
        EXPECT_FALSE (DialogTexts::aboutMessage (japanese).endsWithChar ('\n'));
    }
    EXPECT_NE (DialogTexts::aboutMessage (true), DialogTexts::aboutMessage (false));
    EXPECT_EQ (juce::String (DialogTexts::aboutButton), "  OK  ");
}

TEST (AboutBox, NamePlateOpensAFreshBoxEachTime)
{
    struct Case { const char* language; const char* title; };
    // zh_CN gets the English title: only Japanese has its own texts.
    for (auto c : { Case { "en_GB", "About Tavimore" }, Case { "ja_JP", "Tavimoreについて" }, Case { "zh_CN", "About Tavimore" } })
    {
        SCOPED_TRACE (c.language);
        ScopedLanguage language (c.language);
        ShownEditor shown ("http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
        pumpUntil ([] { return UpdateCheck::pendingCount() == 0; });

        click (*shown.controls.logo);
        auto* first = modalAlert();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->getName(), juce::String::fromUTF8 (c.title));
        EXPECT_EQ (buttonTexts (*first), (std::vector<juce::String> { "  OK  " }));
        EXPECT_TRUE (first->isShowing());

        // Escape closes it; the name plate opens a new one.
        static_cast<juce::Component*> (first)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ASSERT_TRUE (pumpUntil ([] { return modalAlert() == nullptr; }));
        click (*shown.controls.logo);
        auto* second = modalAlert();
        ASSERT_NE (second, nullptr);
        second->triggerButtonClick ("  OK  ");
        ASSERT_TRUE (pumpUntil ([] { return modalAlert() == nullptr; }));
    }
}

// A 202 shows the badge, whose dialog offers yes and no. Yes opens the site once and nothing
// follows; after that the logo brings the same dialog again, and no or Escape leads to the about
// box.
TEST (UpdateDialog, OffersTheWebSiteThenTheAboutBox)
{
    struct Case { const char* language; const char* title; const char* yes; const char* no; const char* about; };
    for (auto c : { Case { "en_US", "New Tavimore is released", "Yes, open the webpage", "No, check later", "About Tavimore" },
                    Case { "ja_JP", "新しいバージョンのTavimoreがリリースされています", "はい", "いいえ", "Tavimoreについて" },
                    Case { "zh_TW", "New Tavimore is released", "Yes, open the webpage", "No, check later", "About Tavimore" } })
    {
        SCOPED_TRACE (c.language);
        ScopedLanguage language (c.language);
        LocalHttpServer server (LocalHttpServer::Mode::answer, 202);
        ShownEditor shown (server.address());
        WebsiteRecorder website;
        ASSERT_TRUE (pumpUntil ([] { return UpdateCheck::pendingCount() == 0; }));
        shown.tick();
        ASSERT_TRUE (shown.controls.badge->isVisible());

        // Yes: the site opens, no about box follows.
        click (*shown.controls.badge);
        auto* dialog = modalAlert();
        ASSERT_NE (dialog, nullptr);
        // A SafePointer turns null when its window is deleted, which lets each later round check
        // that the box is a new window.
        juce::Component::SafePointer<juce::AlertWindow> previous (dialog);
        EXPECT_EQ (dialog->getName(), juce::String::fromUTF8 (c.title));
        EXPECT_EQ (buttonTexts (*dialog), (std::vector<juce::String> { juce::String::fromUTF8 (c.yes), juce::String::fromUTF8 (c.no) }));
        dialog->triggerButtonClick (juce::String::fromUTF8 (c.yes));
        ASSERT_TRUE (pumpUntil ([&] { return ! website.opened.empty(); }));
        // Flushes the callbacks that follow the click, so the yes dialog has had its chance to
        // close before nullptr is checked.
        ASSERT_TRUE (deliverPendingMessages());
        EXPECT_EQ (modalAlert(), nullptr);
        EXPECT_EQ (website.opened, (std::vector<juce::String> { TAVIMORE_WEBSITE }));

        // No, and Escape: the about box follows.
        for (bool escape : { false, true })
        {
            click (*shown.controls.logo);
            auto* again = modalAlert();
            ASSERT_NE (again, nullptr);
            EXPECT_EQ (previous.getComponent(), nullptr);  // a fresh window, the old one is gone
            previous = again;
            if (escape)
                static_cast<juce::Component*> (again)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            else
                again->triggerButtonClick (juce::String::fromUTF8 (c.no));
            // The condition requires a modal window other than again, so the dialog just dismissed
            // cannot satisfy it.
            ASSERT_TRUE (pumpUntil ([&] { auto* m = modalAlert(); return m != nullptr && m != again; }));
            EXPECT_EQ (modalAlert()->getName(), juce::String::fromUTF8 (c.about));
            modalAlert()->triggerButtonClick ("  OK  ");
            ASSERT_TRUE (pumpUntil ([] { return modalAlert() == nullptr; }));
        }
        EXPECT_EQ (website.opened.size(), 1u);
    }
}

// The editor is destroyed while its about box is still modal.
TEST (AboutBox, ClosingTheEditorWithTheBoxOpenIsSafe)
{
    {
        ShownEditor shown ("http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
        pumpUntil ([] { return UpdateCheck::pendingCount() == 0; });
        click (*shown.controls.logo);
        ASSERT_NE (modalAlert(), nullptr);
    }
    // Callbacks the framework delivers now find no editor and no window.
    ASSERT_TRUE (deliverPendingMessages());
    EXPECT_EQ (modalAlert(), nullptr);
}

// Opens the Japanese about box, then draws each of seven characters alone at 30 px in a 40 by 40
// image. Each must ink more than 20 pixels, and each pair must differ in more than 20 pixels; a
// missing glyph would draw the same box every time.
TEST (AboutBox, JapaneseTextsRenderAsRealGlyphs)
{
    ScopedLanguage language ("ja_JP");
    ShownEditor shown ("http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()));
    pumpUntil ([] { return UpdateCheck::pendingCount() == 0; });
    click (*shown.controls.logo);
    auto* box = modalAlert();
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (deliverPendingMessages());

    // Each character drawn alone in the dialogs' font: a missing glyph would draw the same
    // empty box for all of them.
    const juce::String characters = juce::String::fromUTF8 ("にてつい開発販");
    std::vector<juce::Image> glyphs;
    for (int i = 0; i < characters.length(); ++i)
    {
        // The last argument clears the image to transparent, so only drawn pixels have alpha.
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.setFont (juce::FontOptions (30.0f));
        g.drawText (juce::String::charToString (characters[i]), image.getBounds(), juce::Justification::centred);
        glyphs.push_back (image);
    }
    auto inked = [] (const juce::Image& im)
    {
        int n = 0;
        for (int y = 0; y < im.getHeight(); ++y)
            for (int x = 0; x < im.getWidth(); ++x)
                n += im.getPixelAt (x, y).getAlpha() > 128;
        return n;
    };
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        EXPECT_GT (inked (glyphs[i]), 20) << i;
        for (size_t j = i + 1; j < glyphs.size(); ++j)
        {
            int differing = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    differing += glyphs[i].getPixelAt (x, y) != glyphs[j].getPixelAt (x, y);
            EXPECT_GT (differing, 20) << i << " and " << j << " look the same";
        }
    }

    // Keep a picture of the real dialog for people to look at.
    const auto shot = box->createComponentSnapshot (box->getLocalBounds());
    const auto out = juce::File (TAVIMORE_TEST_OUTPUT_DIR).getChildFile ("screenshots/about-ja.png");
    out.getParentDirectory().createDirectory();
    // The old file is deleted first because juce::FileOutputStream writes after the end of an
    // existing file.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat().writeImageToStream (shot, stream);

    box->triggerButtonClick ("  OK  ");
    pumpUntil ([] { return modalAlert() == nullptr; });
}
