// The device operations that the graphics core routes to a back end, one line each; read with
// VQ_HARDWARE_OP and VQ_HARDWARE_OP_AS defined (no include guard).
//
// VQ_HARDWARE_OP(result type, name, (parameters), (arguments), value without a device API):
// Graphics_Hardware_<name> calls Graphics_D3D9_<name> or Graphics_D3D11_<name> with the same
// arguments by the selector and returns their result unchanged.
//
// VQ_HARDWARE_OP_AS(result type, name, back-end name, (parameters), (arguments), value without a
// device API): the same, but the back ends name the operation for what it does there, so
// Graphics_Hardware_<name> calls Graphics_D3D9_<back-end name> or Graphics_D3D11_<back-end name>.
//
// Operations with other targets are written out in VqGraphicsHardware.cpp.
VQ_HARDWARE_OP(int, Device_SetupInitialState, (), (), 0)
VQ_HARDWARE_OP(int, Device_DiscardAll, (), (), -2)
VQ_HARDWARE_OP(int, Texture_CheckDXTConversion,
               (GRAPH_ORIGINAL * original, int colorKind, int* expandColor, int alphaKind, int* expandAlpha),
               (original, colorKind, expandColor, alphaKind, expandAlpha), 0)
VQ_HARDWARE_OP(int, Texture_Create, (GRAPH_ORIGINAL * original, void* asyncContext), (original, asyncContext), 0)
VQ_HARDWARE_OP(int, Texture_Release, (GRAPH_ORIGINAL * original), (original), 0)
VQ_HARDWARE_OP(int, BltBmpOrBaseImageToGraph3,
               (const RECT* source, int destX, int destY, int graph, RASTER_IMAGE* color, RASTER_IMAGE* alpha,
                int redIsAlpha, int useTransparentColor, int wholeImage, int asyncThread),
               (source, destX, destY, graph, color, alpha, redIsAlpha, useTransparentColor, wholeImage, asyncThread), 0)
VQ_HARDWARE_OP(int, CopyTargetRectToGraph,
               (GRAPH_HANDLE_DATA * destination, GRAPH_HANDLE_DATA* source, int sourceTarget, int sourceSurface,
                int sourceWidth, int sourceHeight, int x1, int y1, int x2, int y2, int destX, int destY),
               (destination, source, sourceTarget, sourceSurface, sourceWidth, sourceHeight, x1, y1, x2, y2, destX,
                destY),
               0)
VQ_HARDWARE_OP(int, ClearDrawTarget, (const RECT* rect), (rect), 0)
VQ_HARDWARE_OP(int, DrawGraphStretched,
               (int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2, GRAPH_HANDLE_DATA* graph,
                GRAPH_HANDLE_DATA* blendGraph, int transparent, int intCoordinates),
               (x1, y1, x2, y2, fx1, fy1, fx2, fy2, graph, blendGraph, transparent, intCoordinates), 0)
VQ_HARDWARE_OP(int, DrawGraphAt,
               (int x, int y, float fx, float fy, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph,
                int transparent, int intCoordinates),
               (x, y, fx, fy, graph, blendGraph, transparent, intCoordinates), 0)
VQ_HARDWARE_OP(int, DrawGraphRotated,
               (int x, int y, float fx, float fy, double scale, double angle, GRAPH_HANDLE_DATA* graph,
                GRAPH_HANDLE_DATA* blendGraph, int transparent, int turn, int intCoordinates),
               (x, y, fx, fy, scale, angle, graph, blendGraph, transparent, turn, intCoordinates), 0)
VQ_HARDWARE_OP(int, DrawGraphQuad,
               (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph, int transparent, int intCoordinates),
               (x1, y1, x2, y2, x3, y3, x4, y4, graph, blendGraph, transparent, intCoordinates), 0)
VQ_HARDWARE_OP(int, DrawGraphTexturedQuad, (const void* quad, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* blendGraph),
               (quad, graph, blendGraph), 0)
VQ_HARDWARE_OP(int, DrawUserPrimitive2D,
               (const VERTEX2D* vertices, int count, int primitiveType, GRAPH_HANDLE_DATA* graph, int transparent,
                int option1, int option2, int option3),
               (vertices, count, primitiveType, graph, transparent, option1, option2, option3), 0)
VQ_HARDWARE_OP(int, DrawFilledRectangle, (int x1, int y1, int x2, int y2, unsigned int color), (x1, y1, x2, y2, color),
               0)
VQ_HARDWARE_OP(int, DrawRectangleOutline, (int x1, int y1, int x2, int y2, unsigned int color), (x1, y1, x2, y2, color),
               0)
VQ_HARDWARE_OP(int, DrawTarget_Set,
               (int target, int previousSurface, GRAPH_HANDLE_DATA* graph, GRAPH_HANDLE_DATA* previousGraph,
                SHADOWMAP_HANDLE_DATA* shadowMap, SHADOWMAP_HANDLE_DATA* previousShadowMap),
               (target, previousSurface, graph, previousGraph, shadowMap, previousShadowMap), 0)
VQ_HARDWARE_OP(int, RenderTarget_SetSlot, (int slot, int graph, int surface), (slot, graph, surface), 0)
VQ_HARDWARE_OP(int, RenderTargets_Apply, (), (), 0)
VQ_HARDWARE_OP(int, DrawTarget_LockRect,
               (const RECT* rect, RASTER_IMAGE* out, int target, GRAPH_HANDLE_DATA* graph, int surface, int flagA,
                int flagB),
               (rect, out, target, graph, surface, flagA, flagB), 0)
VQ_HARDWARE_OP(int, DrawTarget_UnlockRect, (), (), 0)
VQ_HARDWARE_OP(int, DepthTarget_Apply, (), (), 0)
VQ_HARDWARE_OP(int, SubBackBuffer_Setup, (int unused), (unused), 0)
VQ_HARDWARE_OP(int, FrontScreenTimer_Set, (int target), (target), 0)
VQ_HARDWARE_OP(int, DrawArea_Apply, (int left, int top, int right, int bottom), (left, top, right, bottom), 0)
VQ_HARDWARE_OP(int, DrawColor_Update, (int unused), (unused), 0)
VQ_HARDWARE_OP(int, SetDrawInterpolation, (int interpolation), (interpolation), 0)
VQ_HARDWARE_OP(int, BlendGraph_Apply, (GRAPH_HANDLE_DATA * blendGraph, int kind, const int* parameters),
               (blendGraph, kind, parameters), 0)
VQ_HARDWARE_OP(int, Fog_SetEnable, (int flag), (flag), 0)
VQ_HARDWARE_OP(int, Fog_SetMode, (int mode), (mode), 0)
VQ_HARDWARE_OP(int, Fog_SetColor, (unsigned int color), (color), 0)
VQ_HARDWARE_OP(int, Fog_SetRange, (float start, float end), (start, end), 0)
VQ_HARDWARE_OP(int, DeviceState_SetLighting, (int flag), (flag), 0)
VQ_HARDWARE_OP(int, Light_SetEnable, (int slot, int flag), (slot, flag), 0)
VQ_HARDWARE_OP(int, Light_SetParam, (int slot, const LIGHT_PARAM* param), (slot, param), 0)
VQ_HARDWARE_OP(int, DeviceState_SetWorldMatrix, (const MAT4F* matrix), (matrix), 0)
VQ_HARDWARE_OP(int, SetViewMatrix, (const MAT4F* matrix), (matrix), 0)
VQ_HARDWARE_OP(int, SetProjectionMatrix, (const MAT4F* matrix), (matrix), 0)
VQ_HARDWARE_OP(int, Shader_Create, (int shader, int kind, const void* code, int size, int option, int asyncThread),
               (shader, kind, code, size, option, asyncThread), 0)
VQ_HARDWARE_OP(int, Shader_Release, (SHADER_HANDLE_DATA * shader), (shader), 0)
VQ_HARDWARE_OP(int, Buffer_Release, (BUFFER_HANDLE_DATA * buffer), (buffer), 0)
VQ_HARDWARE_OP(int, ShadowMap_UpdateParamConstants, (), (), -2)
VQ_HARDWARE_OP(int, ShadowMap_UpdateShaderConstants, (), (), -2)
VQ_HARDWARE_OP(int, ShadowMap_Release, (SHADOWMAP_HANDLE_DATA * shadowMap), (shadowMap), 0)
VQ_HARDWARE_OP(int, Fog_Reapply, (), (), 0)
VQ_HARDWARE_OP(int, Mask_CreateSurfaces, (int width, int height), (width, height), 0)
VQ_HARDWARE_OP(int, Mask_EndDraw, (const RECT* rect), (rect), 0)
VQ_HARDWARE_OP(int, Mask_BeginDraw, (const RECT* rect), (rect), 0)
VQ_HARDWARE_OP(int, Mask_ReleaseSurfaces, (), (), 0)
VQ_HARDWARE_OP(int, Filter_End, (), (), 0)
VQ_HARDWARE_OP(int, Filter_Finish, (GRAPH_FILTER_CONTEXT * context, int passDest, int kernelResult),
               (context, passDest, kernelResult), 0)
VQ_HARDWARE_OP(int, Filter_Monotone, (GRAPH_FILTER_CONTEXT * context, float cb, float cr), (context, cb, cr), 0)
VQ_HARDWARE_OP(int, Filter_GaussBlur,
               (GRAPH_FILTER_CONTEXT * context, int widthClass, float strength, const float* weights),
               (context, widthClass, strength, weights), 0)
VQ_HARDWARE_OP(int, Filter_Shrink, (GRAPH_FILTER_CONTEXT * context, int divisor), (context, divisor), 0)
VQ_HARDWARE_OP(int, Filter_BrightnessClip,
               (GRAPH_FILTER_CONTEXT * context, int compare, float threshold, int fill, const FLOAT_COLOR* fillColor),
               (context, compare, threshold, fill, fillColor), 0)
VQ_HARDWARE_OP(int, Filter_HueSatBright,
               (GRAPH_FILTER_CONTEXT * context, int hueMode, float hue6, float saturation, float bright),
               (context, hueMode, hue6, saturation, bright), 0)
VQ_HARDWARE_OP(int, Filter_Negate, (GRAPH_FILTER_CONTEXT * context), (context), 0)
VQ_HARDWARE_OP(int, Filter_Levels,
               (GRAPH_FILTER_CONTEXT * context, float min, float max, float gamma, float afterMin, float afterMax),
               (context, min, max, gamma, afterMin, afterMax), 0)
VQ_HARDWARE_OP(int, Filter_TwoColor,
               (GRAPH_FILTER_CONTEXT * context, float threshold, const FLOAT_COLOR* first, const FLOAT_COLOR* second),
               (context, threshold, first, second), 0)
VQ_HARDWARE_OP(int, Filter_GradientMap, (GRAPH_FILTER_CONTEXT * context, int gradientGraph, int reverse),
               (context, gradientGraph, reverse), 0)
VQ_HARDWARE_OP(int, Filter_ToPremultiplied, (GRAPH_FILTER_CONTEXT * context), (context), 0)
VQ_HARDWARE_OP(int, Filter_FromPremultiplied, (GRAPH_FILTER_CONTEXT * context), (context), 0)
VQ_HARDWARE_OP(int, Filter_Blend, (GRAPH_FILTER_CONTEXT * context), (context), 0)
VQ_HARDWARE_OP(int, Filter_ChannelMix, (GRAPH_FILTER_CONTEXT * context, int red, int green, int blue, int alpha),
               (context, red, green, blue, alpha), 0)
VQ_HARDWARE_OP_AS(int, Mask_DetachSurfaces, Mask_DetachScreen, (), (), 0)
VQ_HARDWARE_OP_AS(int, Mask_CopyOldSurfaces, Mask_CompleteResize, (int oldWidth, int oldHeight), (oldWidth, oldHeight),
                  0)
VQ_HARDWARE_OP_AS(int, Mask_ApplyTarget, Mask_SelectTarget, (), (), 0)
VQ_HARDWARE_OP_AS(int, Filter_Prepare, Filter_Begin, (GRAPH_FILTER_CONTEXT * context, GRAPH_FILTER_PARAMS* params),
                  (context, params), 0)
VQ_HARDWARE_OP_AS(int, Filter_GetPassTargets, Filter_PreparePass,
                  (GRAPH_FILTER_CONTEXT * context, int* source, int* passDest), (context, source, passDest), 0)
