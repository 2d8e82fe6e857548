// Sprite VOPs: static sprites warped whole, and GMC pictures coded like
// P-VOPs whose macroblocks may take the global warp of the forward slot.
#include "media/mpeg4/Mpeg4Motion.h"
#include "media/mpeg4/Mpeg4Warp.h"

namespace mpeg4 {

namespace {

int StaticSprite(Mpeg4Context* ctx) {
    const Mpeg4Vol& v = ctx->vol;
    const Mpeg4Vop& p = ctx->vop;
    // an S-VOP before the sprite's I-VOP would show nothing but stale planes
    if (!ctx->sprite.yBase || !ctx->spriteDecoded) return -5;
    Mpeg4WarpContext warp;
    // the VOP header carries no rounding control for a static sprite
    if (WarpInit(&warp, p.du, p.dv, v.spriteWarpingPoints, 1, v.spriteWarpingAccuracy, 0, v.quarterSample, 1,
                 {v.spriteLeft, v.spriteTop, v.spriteWidth, v.spriteHeight}, {0, 0, v.width, v.height}))
        return -5;
    ++ctx->counters.staticSpriteVops;
    const Mpeg4Frame& s = ctx->sprite;
    Mpeg4Frame& cur = ctx->cur;
    // the whole macroblock area, as a decoded picture would fill it
    const int w = ctx->mbw * 16, h = ctx->mbh * 16;
    WarpLuma(&warp, s.y, s.yStep, {-16, -16, v.spriteWidth + 32, v.spriteHeight + 32}, cur.y, cur.yStep, 0, 0, w, h);
    if (v.spriteBrightnessChange) ChangeSpriteBrightness(cur.y, cur.yStep, w, h, p.brightnessChange);
    const int cw = (v.spriteWidth + 1) / 2, ch = (v.spriteHeight + 1) / 2;
    WarpChroma(&warp, s.cb, s.cbStep, s.cr, s.crStep, {-8, -8, cw + 16, ch + 16}, cur.cb, cur.cbStep, cur.cr,
               cur.crStep, 0, 0, w / 2, h / 2);
    return 0;
}

}  // namespace

int Mpeg4DecodeSVop(Mpeg4Context* ctx) {
    const Mpeg4Vol& v = ctx->vol;
    const Mpeg4Vop& p = ctx->vop;
    if (v.spriteEnable == 1) return StaticSprite(ctx);
    if (v.spriteEnable != 2 || v.shortHeader || !ctx->mbInfo || !ctx->fwd.yBase) return -5;
    Mpeg4WarpContext warp;
    const Mpeg4WarpRect vop{0, 0, v.width, v.height};
    if (WarpInit(&warp, p.du, p.dv, v.spriteWarpingPoints, 2, v.spriteWarpingAccuracy, p.roundingType,
                 v.quarterSample, p.fcodeForward, vop, vop))
        return -5;
    ++ctx->counters.gmcVops;
    return Mpeg4DecodePredictedMbs(ctx, &warp);
}

}  // namespace mpeg4
