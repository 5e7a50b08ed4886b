/*
 * Plays MPEG-1 movies with their sound, can decode one from memory just to count its pictures, and
 * holds the state of CD audio requests. play_cutscene finds the file and gives up the map, memory
 * budget and sound device, taking the last two back afterwards. In between, next_movie_step yields
 * one picture or stretch of sound at a time; run_movie queues the sound to SDL and holds each
 * picture until the movie's clock reaches it. The screen is reached only through the neighbour
 * procedures, so they have to be set beforehand for pictures to show. The CD part shares no state
 * with the movies.
 */
#include "sound/movies.h"

#include "base/files.h"
#include "base/machine.h"
#include "base/memory_budget.h"
#include "platform/cdrom_drives.h"
#include "platform/media_layer.h"
#include "platform/zorv_config.h"
#include "shapes/bitmaps.h"
#include "sound/sound_device.h"
#include "world/mesh.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Movies come from map data and the installation: only the MPEG program and
// elementary stream demuxers and the MPEG-1 video and layer 2 audio decoders
// are ever opened on them.
static const char movie_format_whitelist[] = "mpeg,mpegvideo,mp3";
static const char movie_codec_whitelist[] = "mpeg1video,mp2";
// Bounds memory as well as size: 4095 x 4095 pixels of 4 bytes come to 67,076,100 bytes, so row
// and picture sizes fit 32 bits.
constexpr int32_t largest_movie_side = 4095;
// The longest sleep between two looks at the skip keys.
constexpr int32_t skip_check_interval_ms = 10;
constexpr int32_t movie_audio_channels = 2;
constexpr double  sound_lead = 0.3; // seconds of sound decoded ahead of a picture
// Caps the waiting pictures when the sound never gets far enough ahead, for instance because its
// packets are missing.
constexpr size_t  largest_pictures_ahead = 32;

// ---- The neighbours above ----

static movie_neighbour_procedures neighbours;

// The struct is copied, so the caller need not keep it. Null clears every procedure, and each use
// tests its pointer first.
void set_movie_neighbour_procedures(const movie_neighbour_procedures* procedures)
{
    neighbours = procedures ? *procedures : movie_neighbour_procedures{};
}

// ---- Finding the file ----

// The first ".smk" becomes ".mpg": maps made for the old movie format name
// their movies so.
static void replace_old_movie_extension(char* name)
{
    // Old and new letters are equally many, so the name is changed in place: "intro.smk" becomes
    // "intro.mpg". The match is case-sensitive and need not be at the end of the name.
    char* found = std::strstr(name, ".smk");
    if (found)
        std::memcpy(found + 1, "mpg", 3);
}

// The full path of the movie in the data directory's "cutscenes", else on
// the CD-ROM's; false when it is in neither or the name is refused.
static bool find_cutscene_path(const char* name, char* path)
{
    char file_name[maximum_file_path_length + 1];
    if (!reduce_to_file_name(file_name, name, sizeof file_name))
        return false;
    char relative[maximum_file_path_length + 1];
    if (!format_path(relative, sizeof relative, "cutscenes/%s", file_name))
        return false;
    struct stat status;
    // Building a path does not prove there is a file, so stat decides. The CD-ROM attempt reuses
    // the same buffer, which therefore means something only when the result is true.
    if (build_full_path(search_root_data_directory, relative, path) && stat(path, &status) == 0)
        return true;
    return is_root_available(search_root_cdrom) &&
           build_full_path(search_root_cdrom, relative, path) && stat(path, &status) == 0;
}

bool cutscene_exists(const char* name)
{
    // The extension is replaced in a copy, so the caller's name stays untouched, unlike in
    // play_cutscene. A name that leaves no room for the terminator is refused.
    char copy[maximum_file_path_length + 1];
    if (!name || bounded_string_length(name, sizeof copy) >= (int32_t)sizeof copy)
        return false;
    copy_string(copy, name, sizeof copy);
    replace_old_movie_extension(copy);
    char path[maximum_file_path_length + 1];
    return find_cutscene_path(copy, path);
}

// ---- Decoding ----

struct movie_decoder
{
    AVFormatContext* format;
    // Null when the movie is read from a file. FFmpeg does not free an I/O context supplied from
    // outside, so it is released separately.
    AVIOContext*     memory_io;
    AVCodecContext*  video;
    // Null when the movie has no sound that can be decoded.
    AVCodecContext*  audio;
    int32_t          video_stream;
    int32_t          audio_stream;
    AVPacket*        packet;
    // Shared by both decoders and overwritten by the next step, so a picture that has to last must
    // be cloned.
    AVFrame*         frame;
    // Set once reading fails or reaches the end and both decoders have been told to hand out what
    // they still hold.
    bool             input_ended;
    bool             video_ended;
    bool             audio_ended;
};

enum movie_step
{
    movie_step_end,
    movie_step_video,
    movie_step_audio
};

// Also cleans up after an open that failed halfway, since the FFmpeg calls accept pointers that
// are still null. The format goes before the memory reader it reads through.
static void close_movie_decoder(movie_decoder* decoder)
{
    avcodec_free_context(&decoder->video);
    avcodec_free_context(&decoder->audio);
    av_packet_free(&decoder->packet);
    av_frame_free(&decoder->frame);
    avformat_close_input(&decoder->format);
    if (decoder->memory_io) {
        // The buffer is freed through the context because libavformat may have replaced the one it
        // was given.
        av_freep(&decoder->memory_io->buffer);
        avio_context_free(&decoder->memory_io);
    }
}

static bool open_stream_decoder(movie_decoder* decoder, int32_t stream, AVCodecID expected,
                                AVCodecContext** context)
{
    // A stream of another codec is refused before any decoder is made for it. On later failures
    // the context stays with the caller to free.
    const AVCodecParameters* parameters = decoder->format->streams[stream]->codecpar;
    if (parameters->codec_id != expected)
        return false;
    const AVCodec* codec = avcodec_find_decoder(expected);
    if (!codec)
        return false;
    *context = avcodec_alloc_context3(codec);
    if (!*context || avcodec_parameters_to_context(*context, parameters) < 0)
        return false;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "codec_whitelist", movie_codec_whitelist, 0);
    av_dict_set(&options, "threads", "1", 0);
    bool opened = avcodec_open2(*context, codec, &options) >= 0;
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not the open worked.
    av_dict_free(&options);
    return opened;
}

// Opens the file at path, or the memory behind io (taken over either way);
// the error text, or null.
static const char* open_movie_decoder(movie_decoder* decoder, const char* path, AVIOContext* io)
{
    // The libraries' own warnings about damaged data would only add noise to
    // the one line a refused movie reports.
    av_log_set_level(AV_LOG_QUIET);
    *decoder = movie_decoder{};
    decoder->video_stream = decoder->audio_stream = -1;
    // Recorded before anything can fail, so that close_movie_decoder frees it on every path.
    decoder->memory_io = io;
    decoder->format = avformat_alloc_context();
    if (!decoder->format)
        return "Out of memory";
    if (io) {
        decoder->format->pb = io;
        // Tells libavformat that the I/O context belongs to the caller and is not to be closed
        // with the format.
        decoder->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", movie_format_whitelist, 0);
    av_dict_set(&options, "codec_whitelist", movie_codec_whitelist, 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    // On failure this frees the format context and nulls the pointer, so the later close finds
    // nothing to free twice.
    int result = avformat_open_input(&decoder->format, path, nullptr, &options);
    av_dict_free(&options);
    if (result < 0)
        return "Unable to open the movie";
    if (avformat_find_stream_info(decoder->format, nullptr) < 0)
        return "Unable to read the movie's streams";
    decoder->video_stream =
        av_find_best_stream(decoder->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (decoder->video_stream < 0 ||
        !open_stream_decoder(decoder, decoder->video_stream, AV_CODEC_ID_MPEG1VIDEO,
                             &decoder->video))
        return "The movie holds no MPEG-1 video";
    decoder->audio_stream =
        av_find_best_stream(decoder->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (decoder->audio_stream >= 0 &&
        !open_stream_decoder(decoder, decoder->audio_stream, AV_CODEC_ID_MP2, &decoder->audio)) {
        // A movie whose sound cannot be decoded still shows its pictures.
        avcodec_free_context(&decoder->audio);
        // With the index back at -1 no packet matches the stream, and its sound is passed over.
        decoder->audio_stream = -1;
    }
    // Counting missing sound as ended keeps next_movie_step from ever touching a null decoder.
    decoder->audio_ended = !decoder->audio;
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    if (!decoder->packet || !decoder->frame)
        return "Out of memory";
    return nullptr;
}

// The next decoded picture or sound into decoder->frame, or the end (a
// damaged packet is passed over).
static movie_step next_movie_step(movie_decoder* decoder)
{
    // Both decoders are emptied before another packet is read, so the one that gets it has room.
    // Video is asked first, so a waiting picture comes out before waiting sound.
    for (;;) {
        if (!decoder->video_ended) {
            int result = avcodec_receive_frame(decoder->video, decoder->frame);
            if (result >= 0)
                return movie_step_video;
            // EAGAIN only asks for more input; any other error, the end of the stream included,
            // finishes this decoder.
            if (result != AVERROR(EAGAIN))
                decoder->video_ended = true;
        }
        if (!decoder->audio_ended) {
            int result = avcodec_receive_frame(decoder->audio, decoder->frame);
            if (result >= 0)
                return movie_step_audio;
            if (result != AVERROR(EAGAIN))
                decoder->audio_ended = true;
        }
        if (decoder->video_ended && decoder->audio_ended)
            return movie_step_end;
        if (decoder->input_ended) {
            // Both decoders were flushed; whichever still answers EAGAIN is done.
            decoder->video_ended = decoder->audio_ended = true;
            continue;
        }
        if (av_read_frame(decoder->format, decoder->packet) < 0) {
            decoder->input_ended = true;
            // A null packet starts the flush, which brings out pictures the decoder was still
            // holding back for reordering.
            if (!decoder->video_ended)
                avcodec_send_packet(decoder->video, nullptr);
            if (!decoder->audio_ended)
                avcodec_send_packet(decoder->audio, nullptr);
            continue;
        }
        if (decoder->packet->stream_index == decoder->video_stream && !decoder->video_ended)
            avcodec_send_packet(decoder->video, decoder->packet);
        else if (decoder->packet->stream_index == decoder->audio_stream && !decoder->audio_ended)
            avcodec_send_packet(decoder->audio, decoder->packet);
        // Released for packets of other streams too, as av_read_frame hands over a new reference
        // each time.
        av_packet_unref(decoder->packet);
    }
}

// Asked for each frame, since the size is a property of the frame and may change within a stream.
static bool frame_size_allowed(const AVFrame* frame)
{
    return frame->width > 0 && frame->height > 0 && frame->width <= largest_movie_side &&
           frame->height <= largest_movie_side;
}

// Where a width x height movie lies in the picture: doubled and centred when
// twice its size fits, else at its own size, else scaled down keeping its
// shape; always inside the picture.
static void place_movie(int32_t width, int32_t height, int32_t picture_width,
                        int32_t picture_height, SDL_Rect* placed)
{
    int32_t shown_width = width, shown_height = height;
    if (2 * width <= picture_width && 2 * height <= picture_height) {
        shown_width = 2 * width;
        shown_height = 2 * height;
    } else if (width > picture_width || height > picture_height) {
        // Cross-multiplying compares the shapes without rounding. A 1280 x 600 movie in a 640 x
        // 480 picture gives 614400 > 384000, so the width limits it: 640 x 300, placed 90 rows
        // down.
        if ((int64_t)width * picture_height > (int64_t)height * picture_width) {
            shown_width = picture_width;
            shown_height = (int32_t)((int64_t)height * picture_width / width);
        } else {
            shown_height = picture_height;
            shown_width = (int32_t)((int64_t)width * picture_height / height);
        }
        // Very flat or narrow movies would round to nothing: 4095 x 2 in a 640 x 480 picture gives
        // a height of 0, raised to 1.
        shown_width = shown_width < 1 ? 1 : shown_width;
        shown_height = shown_height < 1 ? 1 : shown_height;
    }
    placed->x = (picture_width - shown_width) / 2;
    placed->y = (picture_height - shown_height) / 2;
    placed->w = shown_width;
    placed->h = shown_height;
}

static AVPixelFormat picture_pixel_format(int16_t pixel_format)
{
    switch (pixel_format) {
    case pixel_format_16_555:
        return AV_PIX_FMT_RGB555;
    case pixel_format_16_565:
        return AV_PIX_FMT_RGB565;
    default:
        return AV_PIX_FMT_BGR0;
    }
}

// Scales the frame into its place in the picture; false when the frame's
// size is refused or the scaler cannot be made.
static bool draw_movie_frame(const AVFrame* frame, const movie_picture* picture,
                             SwsContext** scaler)
{
    if (!frame_size_allowed(frame) || picture->width <= 0 || picture->height <= 0)
        return false;
    SDL_Rect placed;
    place_movie(frame->width, frame->height, picture->width, picture->height, &placed);
    *scaler = sws_getCachedContext(*scaler, frame->width, frame->height,
                                   (AVPixelFormat)frame->format, placed.w, placed.h,
                                   picture_pixel_format(picture->pixel_format), SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
    // sws_getCachedContext returns the same scaler while sizes and formats stay the same, else
    // replaces it. The caller's pointer follows along and is freed once, after the last picture.
    if (!*scaler)
        return false;
    int32_t  bytes_per_pixel = picture->pixel_format == pixel_format_32 ? 4 : 2;
    // Points at the top left pixel of the movie's place: with 2560 bytes per row, a movie at
    // column 0, row 90 starts 230400 bytes in. These formats are packed into one plane, so the
    // other three stay empty.
    uint8_t* destination[4] = {picture->pixels + (int64_t)placed.y * picture->bytes_per_row +
                                   (int64_t)placed.x * bytes_per_pixel,
                               nullptr, nullptr, nullptr};
    int      strides[4] = {picture->bytes_per_row, 0, 0, 0};
    sws_scale(*scaler, frame->data, frame->linesize, 0, frame->height, destination, strides);
    return true;
}

static void clear_picture(const movie_picture* picture)
{
    // Goes row by row because bytes_per_row may be more than the pixels take up; bytes past the
    // width are left alone.
    for (int32_t row = 0; row < picture->height; row++)
        std::memset(picture->pixels + (int64_t)row * picture->bytes_per_row, 0,
                    (size_t)picture->width * (picture->pixel_format == pixel_format_32 ? 4 : 2));
}

// ---- Decoding from memory ----

struct memory_reader
{
    // Borrowed from the caller, so it has to outlive the decoder that reads it.
    const uint8_t* data;
    int32_t        size;
    int32_t        position;
};

static int read_memory(void* opaque, uint8_t* buffer, int size)
{
    memory_reader* reader = (memory_reader*)opaque;
    int32_t        left = reader->size - reader->position;
    // FFmpeg expects the end to be reported as AVERROR_EOF, not as a read of zero bytes.
    if (left <= 0)
        return AVERROR_EOF;
    int32_t count = size < left ? size : left;
    std::memcpy(buffer, reader->data + reader->position, count);
    reader->position += count;
    return count;
}

static int64_t seek_memory(void* opaque, int64_t offset, int whence)
{
    memory_reader* reader = (memory_reader*)opaque;
    // FFmpeg asks for the total size this way, and the position must not move.
    if (whence == AVSEEK_SIZE)
        return reader->size;
    // The mask drops flags such as AVSEEK_FORCE that FFmpeg may add to whence.
    int64_t base = (whence & 3) == SEEK_CUR ? reader->position
                   : (whence & 3) == SEEK_END ? reader->size
                                              : 0;
    int64_t position = base + offset;
    // The sum is checked in 64 bits before it is narrowed. Seeking exactly to the end is allowed;
    // the next read then reports the end.
    if (position < 0 || position > reader->size)
        return -1;
    reader->position = (int32_t)position;
    return position;
}

// Takes a movie through the same opening, decoding and scaling as playback, but with no screen,
// sound or waiting. Returns how many pictures were drawn into a width x height buffer, 0 for a
// movie that opens but yields none, and -1 for refused arguments or a movie that does not open.
int32_t decode_movie_from_memory(const uint8_t* data, int32_t size, int32_t width,
                                 int32_t height)
{
    if (!data || size < 0 || width <= 0 || height <= 0 || width > largest_movie_side ||
        height > largest_movie_side)
        return -1;
    constexpr int32_t io_buffer_size = 4096;
    memory_reader     reader = {data, size, 0};
    // Has to come from av_malloc, since libavformat may free or replace it.
    uint8_t*          buffer = (uint8_t*)av_malloc(io_buffer_size);
    if (!buffer)
        return -1;
    AVIOContext* io =
        avio_alloc_context(buffer, io_buffer_size, 0, &reader, read_memory, nullptr, seek_memory);
    if (!io) {
        // The buffer belongs to the I/O context only once that exists; until then it is freed
        // here.
        av_free(buffer);
        return -1;
    }
    movie_decoder decoder;
    int32_t       frames = -1;
    // Null means success. On an error frames stays -1, and the close below still frees io.
    if (!open_movie_decoder(&decoder, nullptr, io)) {
        std::vector<uint8_t> pixels((size_t)width * height * 4);
        movie_picture picture = {pixels.data(), width, height, width * 4, pixel_format_32};
        SwsContext*   scaler = nullptr;
        frames = 0;
        for (movie_step step; (step = next_movie_step(&decoder)) != movie_step_end;) {
            if (step == movie_step_video && draw_movie_frame(decoder.frame, &picture, &scaler))
                frames++;
            av_frame_unref(decoder.frame);
        }
        sws_freeContext(scaler);
    }
    close_movie_decoder(&decoder);
    return frames;
}

// ---- Playing ----

struct movie_sound
{
    // 0 when the movie plays without sound; the clock and the queue test this first.
    SDL_AudioDeviceID device;
    SwrContext*       resampler;
    int32_t           rate;
    int16_t           volume;
    // Counts everything ever queued, not what is waiting now; movie_clock subtracts the device's
    // backlog.
    int64_t           bytes_queued;
    // Set only when the audio subsystem was started for this movie, so that closing does not shut
    // down one somebody else started.
    bool              started_subsystem;
};

static bool open_movie_sound(movie_sound* sound, AVCodecContext* audio, int16_t volume)
{
    *sound = movie_sound{};
    // Any of these makes the movie silent rather than stopping it.
    if (!audio || volume <= 0 || zorv_getconfig_bool("nosound") || audio->sample_rate <= 0)
        return false;
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        sound->started_subsystem = true;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // Input and output rates are equal, so only the sample format and channel layout change. A
    // failure from here on leaves parts behind for close_movie_sound.
    if (swr_alloc_set_opts2(&sound->resampler, &stereo, AV_SAMPLE_FMT_S16, audio->sample_rate,
                            &audio->ch_layout, audio->sample_fmt, audio->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(sound->resampler) < 0)
        return false;
    SDL_AudioSpec wanted = {}, obtained;
    wanted.freq = audio->sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = movie_audio_channels;
    wanted.samples = 1024;
    // The 0 at the end allows no changes to the format, so SDL converts as needed and the time
    // sums can rely on the requested rate. With no callback set, the device takes its samples from
    // SDL_QueueAudio.
    sound->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (!sound->device)
        return false;
    sound->rate = audio->sample_rate;
    sound->volume = volume > 256 ? 256 : volume;
    // SDL opens devices paused.
    SDL_PauseAudioDevice(sound->device, 0);
    return true;
}

static void close_movie_sound(movie_sound* sound)
{
    // The device is closed before the subsystem it belongs to may be shut down.
    if (sound->device)
        SDL_CloseAudioDevice(sound->device);
    swr_free(&sound->resampler);
    if (sound->started_subsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    *sound = movie_sound{};
}

static void queue_movie_sound(movie_sound* sound, const AVFrame* frame)
{
    if (!sound->device || frame->nb_samples <= 0)
        return;
    // An upper bound in samples per channel, which includes those the resampler still holds from
    // earlier frames.
    int32_t  capacity = swr_get_out_samples(sound->resampler, frame->nb_samples);
    if (capacity <= 0)
        return;
    int16_t* samples = (int16_t*)av_malloc((size_t)capacity * movie_audio_channels * 2);
    if (!samples)
        return;
    uint8_t* output[1] = {(uint8_t*)samples};
    int      count = swr_convert(sound->resampler, output, capacity,
                                 (const uint8_t**)frame->extended_data, frame->nb_samples);
    if (count > 0) {
        int32_t values = count * movie_audio_channels;
        // At volume 128 a sample of 20000 becomes 10000. The volume is at most 256, so the result
        // cannot leave the 16-bit range.
        for (int32_t index = 0; index < values; index++)
            samples[index] = (int16_t)(samples[index] * sound->volume / 256);
        uint32_t bytes = (uint32_t)values * 2;
        // Only bytes the device accepted count; otherwise the clock would run ahead of what is
        // heard.
        if (SDL_QueueAudio(sound->device, samples, bytes) == 0)
            sound->bytes_queued += bytes;
    }
    av_free(samples);
}

// Seconds of sound handed to the device so far.
static double queued_sound_time(const movie_sound* sound)
{
    // One moment of stereo takes 4 bytes, so at 44100 Hz 88200 bytes are half a second. The rate
    // is set only once a device is open, so callers check for one first.
    return (double)sound->bytes_queued / (sound->rate * movie_audio_channels * 2);
}

// A sound device that stops taking samples must not hold the movie for ever:
// the clock never falls further than this behind the machine's.
constexpr double largest_sound_lag = 0.5;

// Seconds of the movie played so far: by the sound heard when there is
// sound, else by the machine clock.
static double movie_clock(const movie_sound* sound, uint32_t start_ticks)
{
    // Unsigned subtraction gives the right span even when the tick counter wraps.
    double machine = (SDL_GetTicks() - start_ticks) / 1000.0;
    if (!sound->device)
        return machine;
    // With 2.0 seconds queued in all and 0.4 still waiting, 1.6 have been taken by the device.
    double heard = queued_sound_time(sound) -
                   (double)SDL_GetQueuedAudioSize(sound->device) /
                       (sound->rate * movie_audio_channels * 2);
    // With the machine at 10.0 seconds and the sound at 9.2, the result is 9.5.
    return heard > machine - largest_sound_lag ? heard : machine - largest_sound_lag;
}

// Pumps the events; true when a skip key or the right button is down (for a
// skippable movie) or the window is to close. The quit request stays
// queued for the main loop; everything else queued meanwhile is dropped.
static bool movie_interrupted(bool skippable)
{
    SDL_PumpEvents();
    SDL_Event quit;
    bool      quitting = SDL_PeepEvents(&quit, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
    // The two ranges leave out exactly SDL_QUIT, so input made during the movie does not reach the
    // game afterwards.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_QUIT - 1);
    SDL_FlushEvents(SDL_QUIT + 1, SDL_LASTEVENT);
    // Closing the window ends even a movie that cannot be skipped.
    if (quitting)
        return true;
    if (!skippable)
        return false;
    int32_t                     size;
    const std::atomic<uint8_t>* keys = get_media_key_state(&size);
    // Reads which keys are down rather than events, which were just flushed. The size test keeps a
    // key outside the table from being read.
    for (int16_t key : {classic_key_space, classic_key_escape, classic_key_return})
        if (key < size && keys[key].load(std::memory_order_relaxed))
            return true;
    return (get_media_mouse_state(nullptr, nullptr) & SDL_BUTTON(SDL_BUTTON_RIGHT)) != 0;
}

// Waits until the movie's clock reaches time seconds, looking for a skip
// meanwhile; false when the movie is to end.
static bool wait_for_movie_time(double time, const movie_sound* sound, uint32_t start_ticks,
                                bool skippable)
{
    for (;;) {
        // Comes before the clock, so a skip is noticed even when the pictures run late and never
        // wait.
        if (movie_interrupted(skippable))
            return false;
        double now = movie_clock(sound, start_ticks);
        if (now >= time)
            return true;
        double wait_ms = (time - now) * 1000.0;
        // Rounding up keeps a short wait from becoming a delay of 0: 3.2 ms sleeps 4, while 25 ms
        // sleeps 10 and looks again.
        SDL_Delay(wait_ms < skip_check_interval_ms ? (uint32_t)wait_ms + 1
                                                   : skip_check_interval_ms);
    }
}

// Gives the picture's time in seconds from the start of its stream, or -1 without a timestamp.
// With a time base of 1/90000 and a start of 90000, timestamp 135000 is 0.5 seconds.
static double frame_time(const AVFrame* frame, const AVStream* stream)
{
    int64_t timestamp = frame->best_effort_timestamp;
    if (timestamp == AV_NOPTS_VALUE)
        return -1;
    int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    return (timestamp - start) * av_q2d(stream->time_base);
}

// Alternates between decoding ahead and showing the oldest waiting picture at its time, until the
// input is used up or the player interrupts. The decoder stays open for the caller to close.
static void run_movie(movie_decoder* decoder, bool skippable, int16_t volume)
{
    movie_sound sound;
    // A failed open may leave a resampler or a started subsystem; closing frees them and leaves
    // device at 0, which switches the clock to machine time.
    if (!open_movie_sound(&sound, decoder->audio, volume))
        close_movie_sound(&sound);
    movie_picture picture = {};
    bool          shown = neighbours.get_picture && neighbours.get_picture(&picture) &&
                 picture.pixels;
    // Cleared once, since each picture later covers only its own place and the border around it
    // has to stay black. Without a picture the movie still runs its course with sound.
    if (shown) {
        clear_picture(&picture);
        if (neighbours.present_picture)
            neighbours.present_picture();
    }
    SwsContext* scaler = nullptr;
    uint32_t    start_ticks = SDL_GetTicks();
    double      last_time = 0;
    bool        playing = true, input_left = true;
    const AVStream* stream = decoder->format->streams[decoder->video_stream];
    // Pictures wait here while the sound is decoded ahead of them, so that
    // the device never runs dry while a picture waits for its time.
    std::deque<AVFrame*> pictures;
    while (playing) {
        // Reads on until a picture is waiting, then only while the sound lacks its lead: with the
        // newest picture at 2.0 seconds and 2.1 seconds queued, decoding goes on until 2.3.
        // Without sound one picture at a time is enough.
        while (input_left && pictures.size() < largest_pictures_ahead &&
               (pictures.empty() ||
                (sound.device && !decoder->audio_ended &&
                 queued_sound_time(&sound) < frame_time(pictures.back(), stream) + sound_lead))) {
            movie_step step = next_movie_step(decoder);
            if (step == movie_step_end)
                input_left = false;
            else if (step == movie_step_audio)
                queue_movie_sound(&sound, decoder->frame);
            else if (AVFrame* copy = av_frame_clone(decoder->frame))
                pictures.push_back(copy);
            // The clone holds its own reference to the pixels, so the waiting picture outlives
            // this release.
            av_frame_unref(decoder->frame);
        }
        // The loop above stops without a picture only when the input has ended.
        if (pictures.empty())
            break;
        AVFrame* frame = pictures.front();
        pictures.pop_front();
        double time = frame_time(frame, stream);
        // A picture without a timestamp takes the time of the one before it, and so is shown at
        // once.
        last_time = time < 0 ? last_time : time;
        playing = wait_for_movie_time(last_time, &sound, start_ticks, skippable);
        // Late pictures are still drawn, not dropped; their wait simply returns at once.
        if (playing && shown && draw_movie_frame(frame, &picture, &scaler) &&
            neighbours.present_picture)
            neighbours.present_picture();
        av_frame_free(&frame);
    }
    // Only an interrupted movie has pictures left here.
    for (AVFrame* frame : pictures)
        av_frame_free(&frame);
    // The last picture stays up while the rest of the sound plays.
    if (playing && sound.device) {
        double end = queued_sound_time(&sound);
        // The clock test matters when the device stops taking samples: its backlog never empties,
        // but the clock still reaches the end through its limited lag.
        while (SDL_GetQueuedAudioSize(sound.device) > 0 && !movie_interrupted(skippable) &&
               movie_clock(&sound, start_ticks) < end)
            SDL_Delay(skip_check_interval_ms);
    }
    sws_freeContext(scaler);
    close_movie_sound(&sound);
}

bool play_cutscene(char* name, bool skippable, int16_t volume)
{
    if (!name)
        return false;
    // Rewrites the caller's own buffer, which is why name is not const.
    replace_old_movie_extension(name);
    char path[maximum_file_path_length + 1];
    if (!find_cutscene_path(name, path))
        return false;

    // From here on the map is gone even if the movie fails to open, whereas a missing file has
    // already returned with everything intact.
    if (neighbours.dispose_map)
        neighbours.dispose_map();
    release_memory_budget();
    // The movie opens a device of its own; the game's comes back only after that one is closed.
    close_sound_device();

    movie_decoder decoder;
    const char*   error = open_movie_decoder(&decoder, path, nullptr);
    if (error) {
        std::fprintf(stderr, "%s\n", error);
        // A failed open can leave contexts allocated, so it needs the same close as a played
        // movie.
        close_movie_decoder(&decoder);
        open_sound_device();
        reacquire_memory_budget();
        return false;
    }
    hide_cursor();
    run_movie(&decoder, skippable, volume);
    close_movie_decoder(&decoder);

    show_cursor();
    if (neighbours.clear_interface_rectangle)
        neighbours.clear_interface_rectangle();
    // Without the device again the game runs silent, as when it never opened.
    open_sound_device();
    reacquire_memory_budget();
    return true;
}

bool play_map_cutscene(tag mesh_id, int16_t slot, int16_t volume)
{
    if (slot < 0 || slot >= mesh_cut_scene_count)
        return false;
    mesh_header header;
    if (!read_mesh_header(mesh_id, &header))
        return false;
    char name[mesh_cut_scene_name_size + 1];
    // The stored name may fill its field with no terminator, so the copy is one byte longer and
    // ended by hand.
    std::memcpy(name, header.cut_scene_names[slot], mesh_cut_scene_name_size);
    name[mesh_cut_scene_name_size] = 0;
    if (!name[0])
        return false;
    // A movie directly after another named one cannot be skipped: with slots 0 and 1 both named, 0
    // can be skipped and 1 cannot, but with slot 0 empty slot 1 can.
    bool skippable = slot == 0 || !header.cut_scene_names[slot - 1][0];
    return play_cutscene(name, skippable, volume);
}

// ---- CD audio ----

static cd_audio_state cd_audio = {false, -1, 0, 0, 0, 0, 0};

void initialize_cd_audio()
{
    static bool close_registered;
    cd_audio.available = false;
    if (zorv_getconfig_bool("nocdrom") || count_media_cdrom_drives() < 1)
        return;
    const char* device = get_media_cdrom_drive_name(0);
    if (!device)
        return;
    // O_NONBLOCK lets the drive open even with no disc in it; the status query then decides.
    int descriptor = open(device, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    if (ioctl(descriptor, CDROM_DRIVE_STATUS, CDSL_CURRENT) != CDS_DISC_OK) {
        close(descriptor);
        return;
    }
    // The old descriptor is closed only once the new one has proved usable. This also clears
    // available, so the fields have to be set after it.
    close_cd_audio();
    cd_audio.descriptor = descriptor;
    cd_audio.request_state = cd_audio_request_none;
    cd_audio.fade_position = 0;
    cd_audio.available = true;
    // Initializing again must not register the exit handler a second time.
    if (!close_registered) {
        close_registered = true;
        std::atexit(close_cd_audio);
    }
}

void close_cd_audio()
{
    // The -1 set below marks the drive as closed, so repeated calls, including the one at exit, do
    // nothing more.
    if (cd_audio.descriptor >= 0)
        close(cd_audio.descriptor);
    cd_audio.descriptor = -1;
    cd_audio.available = false;
}

// Only records the request in cd_audio; the drive itself is not touched here.
void set_cd_audio_track(int16_t track, bool loop, bool fade_in, int32_t fade_ticks)
{
    if (loop)
        cd_audio.flags |= cd_audio_flag_loop;
    else
        cd_audio.flags &= ~cd_audio_flag_loop;
    // The fade fields change only for a fade-in; a plain play request leaves their earlier values
    // standing.
    if (fade_in) {
        cd_audio.request_state = cd_audio_request_fade_in;
        cd_audio.fade_position = 0;
        cd_audio.fade_duration = fade_ticks;
    } else {
        cd_audio.request_state = cd_audio_request_play;
    }
    cd_audio.track = track;
}

void fade_out_cd_audio() {}

const cd_audio_state* get_cd_audio_state()
{
    // Points at the live state, so a caller that keeps the pointer sees later changes.
    return &cd_audio;
}
