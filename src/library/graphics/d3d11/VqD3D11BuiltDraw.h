// The Direct3D 11 operations of drawing, textures, buffers, targets and masks that are built: each
// line renames an operation's stand-in away (read only by VqGraphicsD3D11.cpp).
