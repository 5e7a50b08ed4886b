// The demo prologue movie: two seconds of coloured quarters with a moving
// white bar, over a 440 Hz tone, as MPEG-1 video and layer 2 audio in a
// program stream. Everything is encoded bit-exactly on one thread, so one
// machine image always writes the same bytes.
#include "demo_data.h"

#include <cmath>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

constexpr int32_t prologue_width = 160;
constexpr int32_t prologue_height = 120;
constexpr int32_t prologue_frame_rate = 25;
// Two seconds at 25 frames a second make 50 pictures, matching the 88200 samples of sound below.
constexpr int32_t prologue_frames = 2 * prologue_frame_rate;
constexpr int32_t prologue_sample_rate = 44100;
constexpr int32_t prologue_samples = 2 * prologue_sample_rate;
constexpr double  prologue_tone = 440.0;
// Half of the 16-bit range, so the peaks of the sine stay well inside int16_t.
constexpr double  prologue_tone_amplitude = 16384.0;
constexpr int32_t prologue_bar_width = 8;

// The colour of a pixel of frame: red, green, blue and yellow quarters, and
// a white bar moving right three pixels a frame.
static void get_prologue_pixel(int32_t frame, int32_t x, int32_t y, uint8_t rgb[3])
{
    // The bar moves from 0 to 147 over frames 0 to 49, so it stays whole within the 160 pixels.
    // The modulo would first wrap at frame 54, to 2.
    int32_t bar = (frame * 3) % prologue_width;
    if (x >= bar && x < bar + prologue_bar_width) {
        rgb[0] = rgb[1] = rgb[2] = 255;
        return;
    }
    static const uint8_t quarters[4][3] = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220},
                                           {230, 210, 40}};
    // The two comparisons count as 0 or 1: the pixel x 100, y 20 gives 0 * 2 + 1, green, and x
    // 100, y 80 gives 1 * 2 + 1, yellow.
    const uint8_t* colour = quarters[(y >= prologue_height / 2) * 2 + (x >= prologue_width / 2)];
    rgb[0] = colour[0];
    rgb[1] = colour[1];
    rgb[2] = colour[2];
}

// Everything one encoding run holds. The two streams belong to output and go with it; the other
// members are freed one by one. Pictures and sound take turns with the single frame and packet.
struct prologue_encoder
{
    AVFormatContext* output;
    AVCodecContext*  video;
    AVCodecContext*  audio;
    AVStream*        video_stream;
    AVStream*        audio_stream;
    AVFrame*         frame;
    AVPacket*        packet;
    SwsContext*      converter;
};

// Also cleans up after a run that stopped halfway: the library's free functions accept members
// that are still null, and output is tested because its pb is read here. The file is closed first,
// since freeing the format context doesn't close it.
static void free_prologue_encoder(prologue_encoder* encoder)
{
    avcodec_free_context(&encoder->video);
    avcodec_free_context(&encoder->audio);
    av_frame_free(&encoder->frame);
    av_packet_free(&encoder->packet);
    sws_freeContext(encoder->converter);
    if (encoder->output) {
        if (encoder->output->pb)
            avio_closep(&encoder->output->pb);
        avformat_free_context(encoder->output);
    }
}

// Returns an opened encoder that the caller must free, or null with the context already freed. A
// stream made before a failure stays with output.
static AVCodecContext* open_encoder(AVCodecID id, AVFormatContext* output, AVStream** stream,
                                    void (*configure)(AVCodecContext* context))
{
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    configure(context);
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    context->thread_count = 1;
    // Has to be set before avcodec_open2, which is when the encoder decides where its headers go.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    *stream = avformat_new_stream(output, nullptr);
    // The stream is tested before its codecpar is used; the order of the || terms matters.
    if (avcodec_open2(context, codec, nullptr) < 0 || !*stream ||
        avcodec_parameters_from_context((*stream)->codecpar, context) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    (*stream)->time_base = context->time_base;
    return context;
}

static void configure_video(AVCodecContext* context)
{
    context->width = prologue_width;
    context->height = prologue_height;
    // One tick is one picture, so a picture's pts is simply its index.
    context->time_base = {1, prologue_frame_rate};
    context->framerate = {prologue_frame_rate, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = 12;
    // Without B-frames, packets leave the encoder in the order the pictures are shown.
    context->max_b_frames = 0;
    // A fixed fine quantiser keeps the colours near the pattern's.
    context->flags |= AV_CODEC_FLAG_QSCALE;
    // The quality is given in lambda units, so the quantiser 2 is multiplied by FF_QP2LAMBDA.
    context->global_quality = FF_QP2LAMBDA * 2;
    context->bit_rate = 1500000;
}

static void configure_audio(AVCodecContext* context)
{
    context->sample_rate = prologue_sample_rate;
    // Interleaved samples: left and right alternate in data[0], as encode_audio_frame writes them.
    context->sample_fmt = AV_SAMPLE_FMT_S16;
    context->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    context->bit_rate = 192000;
    context->time_base = {1, prologue_sample_rate};
}

// Sends frame (null to flush) and writes every packet that comes out.
static bool encode_and_write(prologue_encoder* encoder, AVCodecContext* context,
                             AVStream* stream, const AVFrame* frame)
{
    // The loop below empties the encoder after each send, so it is ready to take the next frame.
    if (avcodec_send_frame(context, frame) < 0)
        return false;
    for (;;) {
        int result = avcodec_receive_packet(context, encoder->packet);
        // EAGAIN means the encoder wants more input, and EOF that a flush is complete. Both are
        // normal ends.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        // The muxer may choose its own stream time base when the header is written, so the
        // encoder's ticks are converted here. In a 90 kHz program stream, picture 25 becomes
        // 90000.
        av_packet_rescale_ts(encoder->packet, context->time_base, stream->time_base);
        encoder->packet->stream_index = stream->index;
        // This call takes over the packet's data and leaves the packet blank for the next round,
        // so no unref is needed.
        if (av_interleaved_write_frame(encoder->output, encoder->packet) < 0)
            return false;
    }
}

static bool encode_video_frame(prologue_encoder* encoder, int32_t index)
{
    // Static to keep the 57600 bytes off the stack; each call overwrites all of them.
    static uint8_t rgb[prologue_height][prologue_width][3];
    for (int32_t y = 0; y < prologue_height; y++)
        for (int32_t x = 0; x < prologue_width; x++)
            get_prologue_pixel(index, x, y, rgb[y][x]);
    AVFrame* frame = encoder->frame;
    // The frame may last have held sound. Unref resets all its fields, so format and size are set
    // again, and the fresh buffer leaves alone any data an encoder still refers to.
    av_frame_unref(frame);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = prologue_width;
    frame->height = prologue_height;
    if (av_frame_get_buffer(frame, 0) < 0)
        return false;
    const uint8_t* source[1] = {&rgb[0][0][0]};
    int            stride[1] = {prologue_width * 3};
    sws_scale(encoder->converter, source, stride, 0, prologue_height, frame->data,
              frame->linesize);
    frame->pts = index;
    return encode_and_write(encoder, encoder->video, encoder->video_stream, frame);
}

static bool encode_audio_frame(prologue_encoder* encoder, int32_t first, int32_t count)
{
    AVFrame* frame = encoder->frame;
    av_frame_unref(frame);
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = prologue_sample_rate;
    frame->nb_samples = count;
    // The buffer's size depends on the channel layout, which the unref has cleared, so the layout
    // is copied first.
    if (av_channel_layout_copy(&frame->ch_layout, &encoder->audio->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0)
        return false;
    int16_t* samples = reinterpret_cast<int16_t*>(frame->data[0]);
    for (int32_t index = 0; index < count; index++) {
        // The phase comes from the sample's place in the whole movie, not in this frame, so the
        // tone runs on without a click between frames.
        double  phase = 2.0 * M_PI * prologue_tone * (first + index) / prologue_sample_rate;
        int16_t value = static_cast<int16_t>(std::lround(prologue_tone_amplitude * std::sin(phase)));
        samples[2 * index] = samples[2 * index + 1] = value;
    }
    frame->pts = first;
    return encode_and_write(encoder, encoder->audio, encoder->audio_stream, frame);
}

// On failure it returns at once and leaves what it has made in encoder for the caller to free. The
// output context comes first because open_encoder reads its format flags and adds streams to it.
static bool encode_prologue(prologue_encoder* encoder, const std::string& path)
{
    if (avformat_alloc_output_context2(&encoder->output, nullptr, "mpeg", path.c_str()) < 0)
        return false;
    encoder->output->flags |= AVFMT_FLAG_BITEXACT;
    encoder->video = open_encoder(AV_CODEC_ID_MPEG1VIDEO, encoder->output,
                                  &encoder->video_stream, configure_video);
    encoder->audio = open_encoder(AV_CODEC_ID_MP2, encoder->output, &encoder->audio_stream,
                                  configure_audio);
    encoder->frame = av_frame_alloc();
    encoder->packet = av_packet_alloc();
    encoder->converter = sws_getContext(prologue_width, prologue_height, AV_PIX_FMT_RGB24,
                                        prologue_width, prologue_height, AV_PIX_FMT_YUV420P,
                                        SWS_POINT | SWS_BITEXACT, nullptr, nullptr, nullptr);
    // One test covers all the allocations above; no file has been created yet at this point.
    if (!encoder->video || !encoder->audio || !encoder->frame || !encoder->packet ||
        !encoder->converter)
        return false;
    // The header describes the streams, so both must exist by now.
    if (avio_open(&encoder->output->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(encoder->output, nullptr) < 0)
        return false;
    // Pictures and sound in time order, so the muxer interleaves them evenly.
    int32_t audio_frame = encoder->audio->frame_size;
    int32_t sample = 0;
    for (int32_t index = 0; index < prologue_frames; index++) {
        if (!encode_video_frame(encoder, index))
            return false;
        // Each picture is worth 1764 samples. With sound frames of 1152, picture 0 brings two (up
        // to 2304) and picture 1 two more (up to 4608, past 3528). In all 77 sound frames are
        // sent, 504 samples beyond the end.
        int64_t until = (int64_t)(index + 1) * prologue_sample_rate / prologue_frame_rate;
        for (; sample < until && sample < prologue_samples; sample += audio_frame) {
            // The encoder takes whole frames only: the last runs on past two seconds.
            if (!encode_audio_frame(encoder, sample, audio_frame))
                return false;
        }
    }
    // Both encoders give up their held packets before the trailer, which writes out what the muxer
    // still buffers and ends the file.
    return encode_and_write(encoder, encoder->video, encoder->video_stream, nullptr) &&
           encode_and_write(encoder, encoder->audio, encoder->audio_stream, nullptr) &&
           av_write_trailer(encoder->output) >= 0;
}

// True also when the encoders or the muxer aren't available: the movie is optional, so only a
// failed attempt to write it counts as an error.
bool write_demo_prologue(const std::string& path)
{
    if (!avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO) || !avcodec_find_encoder(AV_CODEC_ID_MP2) ||
        !av_guess_format("mpeg", nullptr, nullptr)) {
        std::printf("vosk2-mkdata: no MPEG-1 or layer 2 encoder; the demo has no prologue movie\n");
        return true;
    }
    // The muxer's advice about players' buffer sizes is of no use here.
    av_log_set_level(AV_LOG_ERROR);
    // Zeroed, so that free_prologue_encoder can tell what was never made.
    prologue_encoder encoder = {};
    bool             written = encode_prologue(&encoder, path);
    // Closes the file too, which must come before the removal below.
    free_prologue_encoder(&encoder);
    if (!written) {
        std::fprintf(stderr, "vosk2-mkdata: couldn't write %s\n", path.c_str());
        std::remove(path.c_str());
    }
    return written;
}
