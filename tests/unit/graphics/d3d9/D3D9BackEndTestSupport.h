// Shared fixture of the Direct3D 9 back end's tests: a fresh folder with the log in it, the
// graphics and window settings of a 640 x 480 window, and the call layer holding the recording
// fake's Direct3D object (extended or plain) instead of one from d3d9.dll. Each case starts with an
// empty vertex batch and no scene open, and leaves them so with the batch's draw settings put back
// (vertices a case left pending would be drawn by the next case's first draw, on its device) and
// the shader package closed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "FakeD3D9.h"
#include "SystemTestSupport.h"
#include "TempFolderTest.h"
#include "graphics/VqGraphics.h"
#include "graphics/VqGraphicsRecords.h"
#include "graphics/d3d9/VqD3D9Api.h"
#include "graphics/d3d9/VqD3D9Device.h"
#include "graphics/d3d9/VqD3D9DrawState.h"
#include "graphics/d3d9/VqD3D9Shader.h"
#include "graphics/d3d9/VqD3D9ShaderConst.h"
#include "graphics/d3d9/VqD3D9StateCache.h"
#include "graphics/d3d9/VqD3D9Texture.h"
#include "graphics/d3d9/VqD3D9VertexBatch.h"
#include "system/VqLog.h"
#include "system/VqWindow.h"

class D3D9FakeTest : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        ViRez::EnableLogFile(1);
        ViRez::Log_CloseFile();
        FakeD3D9::Reset();
        savedGraphics_ = ViRez::g_GraphicsSettings;
        savedWindowMode_ = ViRez::g_Window.Settings.WindowMode;
        savedInScene_ = ViRez::g_D3D9InScene;
        ViRez::g_Window.Settings.WindowMode = 1;
        ViRez::Graphics_SetScreenSize(640, 480);
        ViRez::g_GraphicsSettings.ColorBits = 16;
        ViRez::g_GraphicsSettings.MultiSampleCount = 0;
        ViRez::g_GraphicsSettings.MultiSampleQuality = 0;
        ViRez::g_GraphicsSettings.ProgrammableShaders = 1;
        ViRez::g_D3D9Api = ViRez::D3D9API_STATE{};
        ViRez::g_D3D9DeviceCaps = ViRez::D3D9_DEVICE_CAPS{};
        ViRez::g_D3D9StateCache = ViRez::D3D9_RENDER_STATE_CACHE{};
        ViRez::g_D3D9InScene = 0;  // no scene a case before left open
        ViRez::Graphics_D3D9_ShaderConst_Init(&ViRez::g_D3D9ShaderConst);
        savedVertexSetup_ = ViRez::g_D3D9DrawVertexSetup;
        ViRez::Graphics_D3D9_VertexBatch_Discard();
        ViRez::g_D3D9InScene = 0;
    }
    void TearDown() override
    {
        ViRez::Graphics_D3D9_VertexBatch_Discard();
        ViRez::g_D3D9DrawVertexSetup = savedVertexSetup_;
        ViRez::g_D3D9InScene = 0;
        ViRez::Graphics_D3D9_ShaderPackage_Close();  // opened by a case's base shaders
        ViRez::D3D9API_ReleaseDevice();
        ViRez::D3D9API_ReleaseDirect3D();
        ViRez::g_D3D9Api = ViRez::D3D9API_STATE{};
        EXPECT_EQ(FakeD3D9::g_Live, 0) << "fake objects left alive";
        ViRez::g_GraphicsSettings = savedGraphics_;
        ViRez::g_Window.Settings.WindowMode = savedWindowMode_;
        // A scene a case's draws opened went with its device.
        ViRez::g_D3D9InScene = savedInScene_;
        ViRez::Log_CloseFile();
        TempFolderTest::TearDown();
    }
    // The fake object into the layer, as D3D9API_CreateDirect3D leaves it.
    static void UseDirect3D(bool extended)
    {
        IDirect3D9Ex* object = FakeD3D9::CreateDirect3D();
        ViRez::g_D3D9Api.Direct3D = object;
        ViRez::g_D3D9Api.Direct3DEx = extended ? object : nullptr;
    }
    // A device through the layer; the log of its creation cleared.
    static void UseDevice()
    {
        UseDirect3D(false);
        ASSERT_EQ(ViRez::D3D9API_CreateDevice(), 0);
        ViRez::g_D3D9DeviceCaps.TextureStageCount = 8;
        ViRez::g_D3D9DeviceCaps.TempRegister = 1;
        FakeD3D9::g_Log.clear();
    }
    static std::u16string Log() { return SystemTestSupport::LogText(); }
    // The log holds CR LF where the text has a line feed.
    static bool Logged(const std::u16string& text)
    {
        std::u16string expected;
        for (char16_t unit : text) {
            if (unit == u'\n') expected += u'\r';
            expected += unit;
        }
        return Log().find(expected) != std::u16string::npos;
    }

private:
    ViRez::GRAPHICS_SETTINGS savedGraphics_{};
    ViRez::D3D9_DRAW_VERTEX_SETUP savedVertexSetup_{};
    int savedWindowMode_ = 1;
    int savedInScene_ = 0;
};

// A one-piece image record of the device path with its piece and the piece's objects beside it: a
// texture of textureWidth x textureHeight of which usedWidth x usedHeight belong to the graph. Kept
// where it was made (the record points into itself).
struct D3D9TestPiece {
    ViRez::GRAPH_ORIGINAL Original{};
    ViRez::GRAPH_TEXTURE_PIECE Piece{};
    ViRez::D3D9_TEXTURE_OBJECTS Objects{};
    void Init(int formatCode, int textureWidth, int textureHeight, int usedWidth, int usedHeight)
    {
        Original.Format.Hardware = 1;
        Original.FormatCode = formatCode;
        Original.PieceCount = 1;
        Original.Pieces = &Piece;
        Piece.BackEnd = &Objects;
        Piece.TextureWidth = textureWidth;
        Piece.TextureHeight = textureHeight;
        Piece.UsedWidth = usedWidth;
        Piece.UsedHeight = usedHeight;
    }
};

// Draws a rectangle of one diffuse colour at depth 0 (pre-transformed vertices, one triangle strip)
// with the device's current state; the draw call's result.
inline HRESULT D3D9TestDrawRectangle(float left, float top, float right, float bottom, DWORD color)
{
    struct Vertex {
        float X, Y, Z, Rhw;
        DWORD Color;
    };
    const Vertex quad[4] = {
        {left, top, 0, 1, color}, {right, top, 0, 1, color}, {left, bottom, 0, 1, color}, {right, bottom, 0, 1, color}};
    ViRez::D3D9API_Device_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    return ViRez::D3D9API_Device_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
}
