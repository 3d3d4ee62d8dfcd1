// DirectShow's filter graph and null renderer as a hostile caller meets them: null and foreign
// arguments, filters added twice or never, waiting on a graph that does not run, references.
#include <gtest/gtest.h>

#include "PlatformDshow.h"
#include "PlatformWin32.h"
#include "../../movie/ReportingGraph.h"

namespace {

// Each test gets a fresh filter graph and a null renderer, made through COM in a single-threaded
// apartment, and calls their interfaces directly. The fixture holds one reference to each and
// gives back the graph's first, so that the renderer's last Release shows whether the graph or the
// test kept one. A test therefore has to release each filter, pin and enumerator it is handed. The
// last test leaves the fixture's graph aside and joins the renderer to a graph of its own.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&null_)),
                  S_OK);
    }
    // GoogleTest calls this even when an ASSERT in SetUp failed, so either pointer may still be
    // null. CoUninitialize comes last because both objects belong to the apartment it closes.
    void TearDown() override
    {
        if (graph_) graph_->Release();
        if (null_) {
            EXPECT_EQ(null_->Release(), 0u) << "the graph let go of the renderer";
        }
        CoUninitialize();
    }
    IGraphBuilder* graph_ = nullptr;
    IBaseFilter* null_ = nullptr;
};

} // namespace

TEST_F(GraphTest, FiltersInAndOut)
{
    EXPECT_EQ(graph_->AddFilter(nullptr, u"x"), E_POINTER);
    EXPECT_EQ(graph_->RemoveFilter(null_), VFW_E_NOT_IN_GRAPH);
    ASSERT_EQ(graph_->AddFilter(null_, u"Null"), S_OK);
    EXPECT_TRUE(FAILED(graph_->AddFilter(null_, u"Again"))) << "one filter is in a graph once";
    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph_->FindFilterByName(u"Null", &found), S_OK);
    EXPECT_EQ(found, null_);
    found->Release();
    // The failed lookup must also clear the out pointer, which still holds the renderer's address
    // from the lookup above.
    EXPECT_EQ(graph_->FindFilterByName(u"Nul", &found), VFW_E_NOT_IN_GRAPH) << "names that differ in one unit";
    EXPECT_EQ(found, nullptr);

    IEnumFilters* filters = nullptr;
    ASSERT_EQ(graph_->EnumFilters(&filters), S_OK);
    IBaseFilter* f[2] = {};
    ULONG got = 0;
    // Two are asked for and one is there: S_FALSE with a count of 1, so only f[0] carries a
    // reference to give back.
    EXPECT_EQ(filters->Next(2, f, &got), S_FALSE);
    EXPECT_EQ(got, 1u);
    f[0]->Release();
    filters->Release();
    EXPECT_EQ(graph_->RemoveFilter(null_), S_OK);
}

TEST_F(GraphTest, PinsAndConnections)
{
    IEnumPins* pins = nullptr;
    ASSERT_EQ(null_->EnumPins(&pins), S_OK);
    IPin* in = nullptr;
    ASSERT_EQ(pins->Next(1, &in, nullptr), S_OK);
    pins->Release();
    PIN_DIRECTION direction;
    EXPECT_EQ(in->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_INPUT);
    // A non-null start value shows that ConnectedTo itself writes the null.
    IPin* peer = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(peer, nullptr);
    EXPECT_EQ(in->Connect(in, nullptr), E_UNEXPECTED) << "an input pin does not connect out";
    EXPECT_EQ(in->ReceiveConnection(nullptr, nullptr), E_POINTER);
    // S_FALSE is a success code: there was no connection to undo.
    EXPECT_EQ(in->Disconnect(), S_FALSE);
    IMemInputPin* input = nullptr;
    ASSERT_EQ(in->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)), S_OK);
    EXPECT_EQ(input->Receive(nullptr), E_POINTER);
    input->Release();
    EXPECT_EQ(graph_->Render(nullptr), E_POINTER);
    EXPECT_EQ(graph_->Connect(nullptr, in), E_POINTER);
    in->Release();
}

TEST_F(GraphTest, WaitingOnAGraph)
{
    IMediaEvent* event = nullptr;
    IMediaControl* control = nullptr;
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&event)), S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    long code = -1;
    EXPECT_EQ(event->WaitForCompletion(0, &code), VFW_E_WRONG_STATE) << "not running";
    // The graph is as idle as in the line above, so the different result shows that the pointer is
    // checked before the state.
    EXPECT_EQ(event->WaitForCompletion(0, nullptr), E_POINTER);
    ASSERT_EQ(graph_->AddFilter(null_, u"Null"), S_OK);
    EXPECT_EQ(control->Run(), S_OK);
    // The wait runs out after 10 ms, and E_ABORT is how a timeout is reported.
    EXPECT_EQ(event->WaitForCompletion(10, &code), E_ABORT) << "nothing connected: nothing completes";
    EXPECT_EQ(control->Stop(), S_OK);
    control->Release();
    event->Release();
}

// The renderers report their end through the graph's sink without a reference of their own: a
// program that releases the graph meanwhile keeps the last release (the graph's stop waits for the
// streaming thread, so that thread must not be the one to end the graph).
TEST_F(GraphTest, TheEndReportLeavesTheGraphsLastReleaseToTheProgram)
{
    movietest::ReportingGraph graph;
    ASSERT_EQ(null_->JoinFilterGraph(&graph, u"Null"), S_OK);
    ASSERT_EQ(null_->Run(0), S_OK);
    IEnumPins* pins = nullptr;
    ASSERT_EQ(null_->EnumPins(&pins), S_OK);
    IPin* in = nullptr;
    ASSERT_EQ(pins->Next(1, &in, nullptr), S_OK);
    pins->Release();
    // The lambda delivers the end of stream as an upstream filter would. It captures the bare pin
    // pointer, so the pin is released only after the helper returns.
    movietest::ExpectTheProgramReleasesLast(graph, [in] { in->EndOfStream(); });
    in->Release();
    null_->Stop();
    // The renderer outlives this local graph, as the fixture holds it until TearDown, so it has to
    // leave before the graph goes out of scope.
    null_->JoinFilterGraph(nullptr, nullptr);
}
