/*
 * Holds counted references to the host's component and unit handlers, asked for from the object
 * the VST3 client hands over, and uses them to announce a program change; the host application
 * handed over becomes a run-loop lease kept as long as this object lives.
 */
#include "state/HostProgramNotice.h"

#include "state/Vst3Interfaces.h"

namespace sundrel
{

    HostProgramNotice::~HostProgramNotice()
    {
        release();
    }

    void HostProgramNotice::setIComponentHandler (Steinberg::FUnknown* handler)
    {
        // Drops references from any earlier hand-over first, so a repeated call leaks none; a null
        // handler leaves both empty.
        release();

        if (handler == nullptr)
            return;

        // queryInterface hands out counted references; a host without program lists answers no.
        void* found = nullptr;

        if (handler->queryInterface (Steinberg::Vst::IComponentHandler_iid, &found) == Steinberg::kResultOk)
            componentHandler = static_cast<Steinberg::Vst::IComponentHandler*> (found);

        // Cleared so a failed second query cannot pass the component handler on as the unit
        // handler.
        found = nullptr;

        if (handler->queryInterface (Steinberg::Vst::IUnitHandler_iid, &found) == Steinberg::kResultOk)
            unitHandler = static_cast<Steinberg::Vst::IUnitHandler*> (found);
    }

    void HostProgramNotice::setIHostApplication (Steinberg::FUnknown* host)
    {
        // Move assignment ends any earlier lease before taking the new one.
        hostLoop = HostLoopHold::lease (host);
    }

    void HostProgramNotice::programChanged (int index)
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (unitHandler != nullptr)
            unitHandler->notifyProgramListChange (programListId, index);

        if (componentHandler != nullptr)
            componentHandler->restartComponent (Steinberg::Vst::kParamValuesChanged);
    }

    void HostProgramNotice::release()
    {
        if (unitHandler != nullptr)
            unitHandler->release();

        if (componentHandler != nullptr)
            componentHandler->release();

        // Nulled after releasing, so the destructor's later call releases nothing twice.
        unitHandler = nullptr;
        componentHandler = nullptr;
    }

} // namespace sundrel
