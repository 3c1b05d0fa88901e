#include "render/CodecCheck.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

namespace
{
    juce::String avError (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror (code, text, sizeof (text));
        return text;
    }

    const char* encoderFor (const juce::String& name)
    {
        if (name == "mp3")
            return "libmp3lame";
        if (name == "opus")
            return "libopus";
        if (name == "vorbis")
            return "libvorbis";
        return "aac";
    }

    // The encoder's own rate where it takes the file's; else 48 kHz where it takes that, else its first.
    int rateFor (const AVCodec* encoder, int rate)
    {
        if (encoder->supported_samplerates == nullptr)
            return rate;
        bool has48k = false;
        for (const int* r = encoder->supported_samplerates; *r != 0; ++r)
        {
            if (*r == rate)
                return rate;
            has48k = has48k || *r == 48000;
        }
        return has48k ? 48000 : encoder->supported_samplerates[0];
    }

    // Float where the encoder takes it (no rounding before the codec), else its first format.
    AVSampleFormat formatFor (const AVCodec* encoder)
    {
        if (encoder->sample_fmts == nullptr)
            return AV_SAMPLE_FMT_FLTP;
        for (const auto* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT)
                return *f;
        return encoder->sample_fmts[0];
    }
}

struct CodecCheck::State
{
    const AVCodec* encoder = nullptr;
    const AVCodec* decoder = nullptr;
    AVCodecContext* enc = nullptr;
    AVCodecContext* dec = nullptr;
    SwrContext* toEncoder = nullptr;
    SwrContext* fromDecoder = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* decoded = nullptr;
    AVPacket* packet = nullptr;
    uint8_t** converted = nullptr; // the encoder's format, `convertedCapacity` frames
    int convertedCapacity = 0;

    int channels = 0, rate = 0;
    long long pts = 0;        // the next frame's first sample, from the start of the audio
    long long sent = 0;       // samples of audio given to the encoder (the padding after them not counted)
    long long decodedAt = 0;  // where the next decoded sample lies when the decoder gives no time
    std::unique_ptr<LoudnessMeter> meter;
    std::unique_ptr<OversDetector> overs;
    std::vector<float> interleaved;

    ~State()
    {
        if (converted != nullptr)
            av_freep (&converted[0]);
        av_freep (&converted);
        av_audio_fifo_free (fifo);
        swr_free (&toEncoder);
        swr_free (&fromDecoder);
        av_frame_free (&frame);
        av_frame_free (&decoded);
        av_packet_free (&packet);
        avcodec_free_context (&enc);
        avcodec_free_context (&dec);
    }

    juce::String convertCapacity (int frames)
    {
        if (frames <= convertedCapacity)
            return {};
        if (converted != nullptr)
            av_freep (&converted[0]);
        av_freep (&converted);
        if (const int e = av_samples_alloc_array_and_samples (&converted, nullptr, channels, frames, enc->sample_fmt, 0); e < 0)
            return "out of memory: " + avError (e);
        convertedCapacity = frames;
        return {};
    }

    // What came back from the decoder, as interleaved float at the codec's rate, past the
    // encoder's priming samples, measured.
    juce::String measure (AVFrame* f)
    {
        if (fromDecoder == nullptr)
        {
            AVChannelLayout layout {};
            av_channel_layout_default (&layout, channels);
            const int e = swr_alloc_set_opts2 (&fromDecoder, &layout, AV_SAMPLE_FMT_FLT, rate, &f->ch_layout, (AVSampleFormat) f->format,
                                               f->sample_rate, 0, nullptr);
            av_channel_layout_uninit (&layout);
            if (e < 0 || swr_init (fromDecoder) < 0)
                return "cannot take the decoded audio's format";
        }

        const int room = swr_get_out_samples (fromDecoder, f->nb_samples);
        interleaved.resize ((size_t) std::max (room, 1) * (size_t) channels);
        auto* out = reinterpret_cast<uint8_t*> (interleaved.data());
        const int got = swr_convert (fromDecoder, &out, room, const_cast<const uint8_t**> (f->extended_data), f->nb_samples);
        if (got < 0)
            return "cannot convert the decoded audio: " + avError (got);

        // Only what lies on the audio's own time: the encoder's priming before it and its
        // padding after it are left out (some decoders leave out part of them themselves).
        const long long at = f->pts != AV_NOPTS_VALUE ? f->pts : decodedAt;
        decodedAt = at + got;
        const int start = (int) juce::jlimit (0LL, (long long) got, -at);
        const int end = (int) juce::jlimit (0LL, (long long) got, sent - at);
        if (end > start)
        {
            const float* first = interleaved.data() + (size_t) start * (size_t) channels;
            if (! meter->add (first, end - start))
                return "cannot measure the decoded audio's loudness";
            overs->add (first, end - start);
        }
        return {};
    }

    juce::String decode (const AVPacket* p)
    {
        if (const int e = avcodec_send_packet (dec, p); e < 0 && e != AVERROR_EOF)
            return "the decoder refused a packet: " + avError (e);
        for (;;)
        {
            const int e = avcodec_receive_frame (dec, decoded);
            if (e == AVERROR (EAGAIN) || e == AVERROR_EOF)
                return {};
            if (e < 0)
                return "cannot decode: " + avError (e);
            auto problem = measure (decoded);
            av_frame_unref (decoded);
            if (problem.isNotEmpty())
                return problem;
        }
    }

    // A frame (or null: the end) into the encoder, and every packet it gives into the decoder.
    juce::String encode (const AVFrame* f)
    {
        if (const int e = avcodec_send_frame (enc, f); e < 0)
            return "the encoder refused the audio: " + avError (e);
        for (;;)
        {
            const int e = avcodec_receive_packet (enc, packet);
            if (e == AVERROR (EAGAIN))
                return {};
            if (e == AVERROR_EOF)
                return decode (nullptr);
            if (e < 0)
                return "cannot encode: " + avError (e);
            auto problem = decode (packet);
            av_packet_unref (packet);
            if (problem.isNotEmpty())
                return problem;
        }
    }

    // Whole frames from the queue into the encoder; at the end, what is left (padded with silence
    // for an encoder that takes whole frames only).
    juce::String drain (bool last)
    {
        const int size = enc->frame_size > 0 ? enc->frame_size : 1024;
        const bool shortLast = (encoder->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
        while (av_audio_fifo_size (fifo) >= size || (last && av_audio_fifo_size (fifo) > 0))
        {
            const int n = std::min (size, av_audio_fifo_size (fifo));
            av_frame_unref (frame);
            frame->nb_samples = shortLast ? n : size;
            frame->format = enc->sample_fmt;
            frame->sample_rate = rate;
            av_channel_layout_copy (&frame->ch_layout, &enc->ch_layout);
            if (const int e = av_frame_get_buffer (frame, 0); e < 0)
                return "out of memory: " + avError (e);
            if (n < frame->nb_samples)
                av_samples_set_silence (frame->extended_data, 0, frame->nb_samples, channels, enc->sample_fmt);
            av_audio_fifo_read (fifo, reinterpret_cast<void**> (frame->extended_data), n);
            frame->pts = pts;
            pts += frame->nb_samples;
            if (auto problem = encode (frame); problem.isNotEmpty())
                return problem;
        }
        return {};
    }
};

namespace
{
    // The codec's encoder and decoder, for this many channels; an error message, or empty.
    juce::String findCodec (CodecCheck::State& s, const CodecChoice& codec, int channels)
    {
        const auto* encoderName = encoderFor (codec.name);
        s.encoder = avcodec_find_encoder_by_name (encoderName);
        if (s.encoder == nullptr)
            return juce::String ("this system's libavcodec has no ") + encoderName + " encoder";
        s.decoder = avcodec_find_decoder (s.encoder->id);
        if (s.decoder == nullptr)
            return "this system's libavcodec has no " + codec.name + " decoder";
        if (codec.name == "mp3" && channels > 2)
            return "MP3 holds at most two channels, not " + juce::String (channels);
        if (channels > 8)
            return codec.name + " is checked for at most eight channels, not " + juce::String (channels);
        return {};
    }

    // The encoder opened at the stream's rate (or the nearest it takes), and the decoder on its
    // headers; an error message, or empty.
    juce::String openCodec (CodecCheck::State& s, const CodecChoice& codec, int channels, double sampleRate)
    {
        s.rate = rateFor (s.encoder, (int) sampleRate);
        s.enc = avcodec_alloc_context3 (s.encoder);
        s.dec = avcodec_alloc_context3 (s.decoder);
        s.frame = av_frame_alloc();
        s.decoded = av_frame_alloc();
        s.packet = av_packet_alloc();
        if (s.enc == nullptr || s.dec == nullptr || s.frame == nullptr || s.decoded == nullptr || s.packet == nullptr)
            return "out of memory";

        av_channel_layout_default (&s.enc->ch_layout, channels);
        s.enc->sample_rate = s.rate;
        s.enc->sample_fmt = formatFor (s.encoder);
        s.enc->bit_rate = (int64_t) codec.effectiveKbps (channels) * 1000;
        s.enc->time_base = { 1, s.rate };
        s.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // the decoder is given the stream's headers directly
        if (const int e = avcodec_open2 (s.enc, s.encoder, nullptr); e < 0)
            return "the " + codec.name + " encoder refused " + juce::String (channels) + " channels at " + juce::String (s.rate) + " Hz and "
                   + juce::String (codec.effectiveKbps (channels)) + " kb/s: " + avError (e);

        av_channel_layout_copy (&s.dec->ch_layout, &s.enc->ch_layout);
        s.dec->sample_rate = s.rate;
        s.dec->pkt_timebase = s.enc->time_base; // decoded frames keep the audio's time
        if (s.enc->extradata_size > 0)
        {
            s.dec->extradata = static_cast<uint8_t*> (av_mallocz ((size_t) s.enc->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
            std::copy (s.enc->extradata, s.enc->extradata + s.enc->extradata_size, s.dec->extradata);
            s.dec->extradata_size = s.enc->extradata_size;
        }
        if (const int e = avcodec_open2 (s.dec, s.decoder, nullptr); e < 0)
            return "the " + codec.name + " decoder would not open: " + avError (e);
        return {};
    }
}

CodecCheck::CodecCheck (const CodecChoice& codec, int channels, double sampleRate, const std::vector<int>& speakers)
    : state (std::make_unique<State>())
{
    // A command-line program's stderr carries its own errors, one line each: the library's
    // notes on its work stay out of it (its errors come back as codes, said here).
    av_log_set_level (AV_LOG_QUIET);

    auto& s = *state;
    s.channels = channels;
    error = findCodec (s, codec, channels);
    if (error.isEmpty())
        error = openCodec (s, codec, channels, sampleRate);
    if (error.isNotEmpty())
        return;

    AVChannelLayout in {};
    av_channel_layout_default (&in, channels);
    const int e = swr_alloc_set_opts2 (&s.toEncoder, &s.enc->ch_layout, s.enc->sample_fmt, s.rate, &in, AV_SAMPLE_FMT_FLT, (int) sampleRate, 0, nullptr);
    av_channel_layout_uninit (&in);
    if (e < 0 || swr_init (s.toEncoder) < 0)
    {
        error = "cannot convert the audio for the " + codec.name + " encoder";
        return;
    }

    s.fifo = av_audio_fifo_alloc (s.enc->sample_fmt, channels, 8192);
    s.decodedAt = -s.enc->initial_padding;
    s.meter = LoudnessMeter::create (channels, s.rate, speakers);
    s.overs = std::make_unique<OversDetector> (channels);
    if (s.fifo == nullptr || s.meter == nullptr)
        error = "cannot measure " + juce::String (channels) + " channels at " + juce::String (s.rate) + " Hz";
}

CodecCheck::~CodecCheck() = default;

juce::String CodecCheck::add (const float* interleaved, int frames)
{
    if (error.isNotEmpty())
        return error;
    auto& s = *state;
    const int room = swr_get_out_samples (s.toEncoder, frames);
    if (auto problem = s.convertCapacity (std::max (room, 1)); problem.isNotEmpty())
        return problem;
    const auto* in = reinterpret_cast<const uint8_t*> (interleaved);
    const int got = swr_convert (s.toEncoder, s.converted, room, &in, frames);
    if (got < 0)
        return "cannot convert the audio for the encoder: " + avError (got);
    if (got > 0 && av_audio_fifo_write (s.fifo, reinterpret_cast<void**> (s.converted), got) < got)
        return "out of memory";
    s.sent += std::max (got, 0);
    return s.drain (false);
}

juce::String CodecCheck::finish (CodecResult& r)
{
    if (error.isNotEmpty())
        return error;
    auto& s = *state;

    // What the converter still holds, then the last frames, then the encoder's and the decoder's own.
    const int room = swr_get_out_samples (s.toEncoder, 0);
    if (room > 0)
    {
        if (auto problem = s.convertCapacity (room); problem.isNotEmpty())
            return problem;
        const int got = swr_convert (s.toEncoder, s.converted, room, nullptr, 0);
        if (got > 0)
        {
            av_audio_fifo_write (s.fifo, reinterpret_cast<void**> (s.converted), got);
            s.sent += got;
        }
    }
    if (auto problem = s.drain (true); problem.isNotEmpty())
        return problem;
    if (auto problem = s.encode (nullptr); problem.isNotEmpty())
        return problem;

    s.overs->finish();
    r.kbps = (int) (s.enc->bit_rate / 1000);
    r.decodedRate = s.rate;
    r.integratedLufs = s.meter->integratedLufs();
    double peak = 0.0;
    for (int c = 0; c < s.channels; ++c)
        peak = std::max (peak, s.meter->finishTruePeak (c));
    r.truePeakDbtp = decibels (peak);
    r.overs = OversFound::from (*s.overs, s.rate);
    return {};
}
