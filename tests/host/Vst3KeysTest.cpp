// Keys a host offers to MORVIN's editor in the built MORVIN.vst3. The module is opened as a host
// opens it (ModuleEntry, GetPluginFactory, the component and its edit controller connected
// directly), the controller's "editor" view is embedded in a host's X window, and the host asks
// the view about each key before handling it itself: a key the editor has no use for must come
// back as not handled, or the host's transport and shortcuts go dead while the editor is open.

#include "tests/host/Vst3Loader.h"
#include "tests/host/ScreenGrab.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

// The SDK's interfaces have no virtual destructors: their objects are released, never deleted
// through a base pointer.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wnon-virtual-dtor")

namespace
{
    using namespace Steinberg;

    bool sameIid (const TUID a, const FUID& b)
    {
        return FUnknownPrivate::iidEqual (a, b.toTUID());
    }

    /** The host's application object, handed to the component and the controller. */
    class HostApplication final : public Vst::IHostApplication
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            if (sameIid (wanted, FUnknown::iid) || sameIid (wanted, Vst::IHostApplication::iid))
            {
                *obj = static_cast<Vst::IHostApplication*> (this);
                return kResultOk;
            }

            *obj = nullptr;
            return kNoInterface;
        }

        // Lives on the test's stack, longer than the plug-in's objects.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char16 text[] = u"MORVIN host test";
            std::copy (std::begin (text), std::end (text), name);
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
        {
            *obj = nullptr;
            return kNotImplemented;
        }
    };

    /** The host's frame around the embedded view, with the run loop through which a plug-in on
        Linux has its file descriptors and timers served on the host's own thread. */
    class HostFrame final : public IPlugFrame,
                            public Linux::IRunLoop
    {
    public:
        HostFrame (Display* d, Window w) : display (d), window (w) {}

        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            if (sameIid (wanted, FUnknown::iid) || sameIid (wanted, IPlugFrame::iid))
                *obj = static_cast<IPlugFrame*> (this);
            else if (sameIid (wanted, Linux::IRunLoop::iid))
                *obj = static_cast<Linux::IRunLoop*> (this);
            else
                *obj = nullptr;

            return *obj != nullptr ? kResultOk : kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

        /** The host sizes its window as asked and confirms the size to the view. */
        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
        {
            if (view == nullptr || size == nullptr)
                return kInvalidArgument;

            XResizeWindow (display, window, (unsigned int) size->getWidth(), (unsigned int) size->getHeight());
            XSync (display, False);

            if (! resizing)
            {
                resizing = true;
                view->onSize (size);
                resizing = false;
            }

            return kResultTrue;
        }

        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            handlers.push_back ({ handler, fd });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            std::erase_if (handlers, [handler] (const auto& h) { return h.handler == handler; });
            return kResultTrue;
        }

        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
        {
            timers.push_back ({ handler, std::chrono::milliseconds (milliseconds), Clock::now() });
            return kResultTrue;
        }

        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
        {
            std::erase_if (timers, [handler] (const auto& t) { return t.handler == handler; });
            return kResultTrue;
        }

        /** The host's event loop: serves the plug-in's descriptors and timers for a while. */
        void runFor (int milliseconds)
        {
            const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);

            while (Clock::now() < end)
            {
                std::vector<pollfd> fds;

                for (const auto& h : handlers)
                    fds.push_back ({ h.fd, POLLIN, 0 });

                ::poll (fds.data(), fds.size(), 5);

                // A callback may register or unregister: serve what was there when polled.
                const auto polled = handlers;

                for (size_t i = 0; i < fds.size(); ++i)
                    if ((fds[i].revents & POLLIN) != 0)
                        polled[i].handler->onFDIsSet (polled[i].fd);

                const auto now = Clock::now();

                for (auto& t : std::vector<Timer> (timers))
                {
                    if (now - t.last >= t.interval)
                    {
                        for (auto& kept : timers)
                            if (kept.handler == t.handler)
                                kept.last = now;

                        t.handler->onTimer();
                    }
                }
            }
        }

    private:
        using Clock = std::chrono::steady_clock;

        struct Handler
        {
            Linux::IEventHandler* handler;
            Linux::FileDescriptor fd;
        };

        struct Timer
        {
            Linux::ITimerHandler* handler;
            Clock::duration interval;
            Clock::time_point last;
        };

        Display* display;
        Window window;
        bool resizing = false;
        std::vector<Handler> handlers;
        std::vector<Timer> timers;
    };

    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    /** The module's shared library inside the bundle (Contents/<architecture>-linux/). */
    juce::File moduleLibrary()
    {
        const auto found = morvin::test::vst3Bundle().getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
        return found.size() == 1 ? found[0] : juce::File();
    }

    template <typename Interface>
    Interface* queryFrom (FUnknown* object)
    {
        void* obj = nullptr;
        return object != nullptr && object->queryInterface (Interface::iid, &obj) == kResultOk ? static_cast<Interface*> (obj)
                                                                                               : nullptr;
    }

    // The key codes and modifier flags of the VST3 key interface (keycodes.h of the SDK):
    // VirtualKeyCodes::KEY_SPACE, and KeyModifier::kCommandKey, which is Ctrl on Windows and Linux.
    constexpr int16 virtualKeySpace = 7;
    constexpr int16 commandModifier = 1 << 2;

    struct HostKey
    {
        const char* name;
        char16 character;
        int16 virtualKey;
        int16 modifiers;
    };
}

TEST (Vst3Editor, KeysTheEditorDoesNotUseAreLeftToTheHost)
{
    morvin_host_test::StderrCapture errors;
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);
    ASSERT_NE (display, nullptr) << "needs an X display";

    const auto library = moduleLibrary();
    ASSERT_TRUE (library.existsAsFile()) << morvin::test::vst3Bundle().getFullPathName();
    auto* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = IPluginFactory* (*) ();
    const auto moduleEntry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
    const auto moduleExit = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit"));
    const auto getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));
    ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (moduleEntry (handle));

    const auto window = XCreateSimpleWindow (display.get(), DefaultRootWindow (display.get()), 0, 0, 1200, 700, 0, 0, 0);
    XMapWindow (display.get(), window);
    XSync (display.get(), False);

    {
        HostApplication application;
        HostFrame frame (display.get(), window);

        auto* factory = getFactory();
        ASSERT_NE (factory, nullptr);

        Vst::IComponent* component = nullptr;

        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;

            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }

        ASSERT_NE (component, nullptr) << "the factory makes MORVIN's audio component";
        ASSERT_EQ (component->initialize (&application), kResultOk);

        TUID controllerId {};
        ASSERT_EQ (component->getControllerClassId (controllerId), kResultTrue);
        Vst::IEditController* controller = nullptr;
        ASSERT_EQ (factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)), kResultOk);
        ASSERT_NE (controller, nullptr);
        ASSERT_EQ (controller->initialize (&application), kResultOk);

        auto* componentPoint = queryFrom<Vst::IConnectionPoint> (component);
        auto* controllerPoint = queryFrom<Vst::IConnectionPoint> (controller);
        ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        auto* view = controller->createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);
        ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
        ASSERT_EQ (view->setFrame (&frame), kResultOk);
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID), kResultTrue);
        frame.runFor (500);

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int embedded = 0;
        XQueryTree (display.get(), window, &root, &parent, &children, &embedded);

        if (children != nullptr)
            XFree (children);

        EXPECT_EQ (embedded, 1u) << "the editor's window is embedded in the host's";

        ViewRect size;
        ASSERT_EQ (view->getSize (&size), kResultOk);
        EXPECT_EQ (size.getWidth(), 1000) << "MORVIN's editor is the view";
        EXPECT_EQ (size.getHeight(), 540);

        // As a host offers a key to the focused plug-in view: pressed, then let go. Space comes as
        // its character from some hosts and as the virtual key from others.
        const HostKey keys[] = {
            { "Space", u' ', 0, 0 },
            { "Space (virtual key)", 0, virtualKeySpace, 0 },
            { "Ctrl+Q", u'q', 0, commandModifier },
            { "a", u'a', 0, 0 },
        };

        for (const auto& key : keys)
        {
            EXPECT_EQ (view->onKeyDown (key.character, key.virtualKey, key.modifiers), kResultFalse) << key.name;
            frame.runFor (50);
            EXPECT_EQ (view->onKeyUp (key.character, key.virtualKey, key.modifiers), kResultFalse) << key.name;
            frame.runFor (50);
        }

        // Only the view is checked for assertions: when its run loop goes, the framework's
        // wrapper serves the module's messages on a thread of its own again, and whether an update
        // posted by the closing window is delivered before the component is released is up to
        // that thread.
        const auto text = errors.stop();
        EXPECT_EQ (text.find ("JUCE Assertion failure"), std::string::npos) << text;

        EXPECT_EQ (view->removed(), kResultOk);
        view->setFrame (nullptr);
        view->release();
        frame.runFor (100);

        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
        controller->terminate();
        controller->release();
        component->terminate();
        component->release();
        factory->release();
    }

    moduleExit();
    dlclose (handle);
    XDestroyWindow (display.get(), window);
}
