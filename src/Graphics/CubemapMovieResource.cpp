#include "CubemapMovieResource.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <optional>
#include <span>
#include <tuple>

#include "Base/Algorithms/PerlinNoise.hpp"
#include "Base/Algorithms/VoronoiNoise.hpp"
#include "MovieFrames.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics
{
	using Base::PixelFactory::ChannelMode;
	using Pixmap8 = Base::PixelFactory::Pixmap< uint8_t >;

	namespace
	{
		/* The placeholder of the store: a few frames of grey noise. */
		constexpr size_t DefaultFrameCount{5};
		constexpr uint32_t DefaultFaceSize{32};
		constexpr uint32_t DefaultPlaceholderDuration{100};

		constexpr MovieFrames::DescriptionWords DescriptionWords{CubemapMovieResource::ClassId, "BaseCubemapName", "Cubemap", "cubemap", "Cubemap", "cubemap movie", "cubemap movie", " "};

		/* The sample point of a texel: its direction on the unit sphere times the scale, plus the frame's drift. */
		struct SamplePoints
		{
			std::array< float, 3 > drift;
			float scale;

			SamplePoints (uint32_t frame, uint32_t frameCount, float sphereScale) noexcept
				: scale{sphereScale}
			{
				const auto phase = MovieFrames::loopPhase(frame, frameCount);
				drift = {0.35F * std::cos(phase), 0.25F * std::sin(phase), 0.15F * std::cos(phase + 1.0F)};
			}

			[[nodiscard]]
			std::array< float, 3 >
			at (size_t face, uint32_t row, uint32_t column, uint32_t size) const noexcept
			{
				const auto u = (static_cast< float >(column) + 0.5F) * 2.0F / static_cast< float >(size) - 1.0F;
				const auto v = (static_cast< float >(row) + 0.5F) * 2.0F / static_cast< float >(size) - 1.0F;
				const auto direction = CubemapResource::faceDirection(face, u, v);
				const auto length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);

				return {direction[0] / length * scale + drift[0], direction[1] / length * scale + drift[1], direction[2] / length * scale + drift[2]};
			}
		};

		/* The bands of rows of a face that the generator's jobs make. */
		constexpr uint32_t BandsPerFace{4};

		/**
		 * Sizes every face of the frames as size × size RGBA, one job per face over the pool when one is given: the
		 * allocation, the zeroing and the first touch of every page cost about a tenth of the pooled generation's time
		 * on the calling thread alone, while every core waited. Answers the first face that could not be had
		 * (frame × 6 + face; it is left empty), or nothing.
		 */
		std::optional< size_t >
		sizeFaces (std::vector< CubemapMovieResource::Frame > & frames, uint32_t size, Base::ThreadPool * threadPool)
		{
			const auto faceCount = frames.size() * CubemapFaceNames.size();
			std::vector< uint8_t > sized(faceCount, 0);

			MovieFrames::generateFrames(threadPool, faceCount, [&frames, &sized, size] (size_t job) {
				auto & pixmap = frames[job / CubemapFaceNames.size()].faces[job % CubemapFaceNames.size()];

				/* A pool job must not throw: memory running out fails the load like a refused size. */
				try
				{
					sized[job] = pixmap.initialize(size, size, ChannelMode::RGBA) ? 1 : 0;
				}
				catch ( const std::bad_alloc & )
				{
					sized[job] = 0;
				}

				if ( sized[job] == 0 )
				{
					pixmap.clear();
				}
			});

			const auto failed = std::ranges::find(sized, uint8_t{0});

			if ( failed == sized.end() )
			{
				return std::nullopt;
			}

			return static_cast< size_t >(failed - sized.begin());
		}

		/* The grey level between the two brightnesses, clamped. */
		float
		brightness (float base, float peak, float factor) noexcept
		{
			return std::clamp(base + (peak - base) * factor, 0.0F, 1.0F);
		}
	}

	CubemapMovieResource::CubemapMovieResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	const Pixmap8 &
	CubemapMovieResource::face (const Frame & frame, size_t faceIndex) noexcept
	{
		return frame.cubemap != nullptr ? frame.cubemap->data()[faceIndex] : frame.faces[faceIndex];
	}

	uint32_t
	CubemapMovieResource::faceSize (const Frame & frame) noexcept
	{
		return frame.cubemap != nullptr ? frame.cubemap->faceSize() : frame.faces[0].width();
	}

	bool
	CubemapMovieResource::load ()
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		m_frames.resize(DefaultFrameCount);

		for ( auto & frame : m_frames )
		{
			frame.duration = DefaultPlaceholderDuration;

			for ( auto & pixmap : frame.faces )
			{
				pixmap = Pixmap8{DefaultFaceSize, DefaultFaceSize, ChannelMode::RGBA, Base::PixelFactory::Black};

				if ( !pixmap.noise(true) )
				{
					TraceError{ClassId} << "Unable to make the placeholder faces of cubemap movie '" << this->name() << "' !";

					return this->setLoadSuccess(false);
				}
			}
		}

		return this->setLoadSuccess(true);
	}

	bool
	CubemapMovieResource::load (const std::filesystem::path & filepath)
	{
		return MovieFrames::loadDescriptionFile(*this, filepath);
	}

	bool
	CubemapMovieResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		/* The cube-array image holds 8-bit faces: an HDR cubemap cannot be a numbered frame. */
		const auto acceptLDR = [] (const CubemapResource & cubemap, const std::string & name) {
			if ( cubemap.isHDR() )
			{
				TraceError{ClassId} << "Cubemap '" << name << "' is HDR, which cubemap movies do not support !";

				return false;
			}

			return true;
		};

		if ( !MovieFrames::readDescription< Frame, CubemapResource >(*this, data, DescriptionWords, m_frames, m_looping, acceptLDR) )
		{
			return this->setLoadSuccess(false);
		}

		/* Checked before the success step, so that the load itself answers the refusal. */
		return this->setLoadSuccess(this->checkUniformFrames());
	}

	template< typename shader_t >
	bool
	CubemapMovieResource::generate (const char * what, uint32_t size, uint32_t frameCount, uint32_t frameDuration, float scale, Base::ThreadPool * threadPool, const shader_t & shader)
	{
		m_frames.resize(frameCount);

		for ( auto & frame : m_frames )
		{
			frame.cubemap.reset();
			frame.duration = frameDuration;
		}

		if ( const auto failed = sizeFaces(m_frames, size, threadPool); failed.has_value() )
		{
			TraceError{ClassId} << "Unable to initialize pixmap for " << what << " frame #" << *failed / CubemapFaceNames.size() << ", face #" << *failed % CubemapFaceNames.size() << " !";

			return this->setLoadSuccess(false);
		}

		/* One job is a band of rows of one face: many more jobs than the pool has threads, so that one started late or
		 * preempted holds the others back by a band, not by a frame. */
		const auto bands = std::min(size, BandsPerFace);
		const auto rowsPerBand = (size + bands - 1) / bands;
		const size_t jobsPerFrame = CubemapFaceNames.size() * bands;

		MovieFrames::generateFrames(threadPool, frameCount * jobsPerFrame, [this, size, frameCount, scale, bands, rowsPerBand, jobsPerFrame, &shader] (size_t job) {
			const auto frameIndex = static_cast< uint32_t >(job / jobsPerFrame);
			const auto faceIndex = (job % jobsPerFrame) / bands;
			const auto firstRow = std::min(size, static_cast< uint32_t >(job % bands) * rowsPerBand);
			const auto endRow = std::min(size, firstRow + rowsPerBand);
			const SamplePoints points{frameIndex, frameCount, scale};
			auto & pixmap = m_frames[frameIndex].faces[faceIndex];

			for ( uint32_t row = firstRow; row < endRow; ++row )
			{
				for ( uint32_t column = 0; column < size; ++column )
				{
					const auto grey = shader(points.at(faceIndex, row, column, size));
					MovieFrames::writeRGBAPixel(pixmap, static_cast< size_t >(row) * size + column, Base::PixelFactory::Color< float >{grey, grey, grey, 1.0F});
				}
			}
		});

		/* The bands wrote their pixels without the faces' bookkeeping, which they share: it is kept here, after the join. */
		for ( auto & frame : m_frames )
		{
			for ( auto & face : frame.faces )
			{
				face.markEverythingUpdated();
			}
		}

		this->updateDuration();

		return this->setLoadSuccess(true);
	}

	bool
	CubemapMovieResource::loadCaustics (uint32_t size, uint32_t frameCount, uint32_t frameDuration, float scale, uint32_t seed, float baseBrightness, float peakBrightness, Base::ThreadPool * threadPool)
	{
		if ( frameCount == 0 || size == 0 || frameDuration == 0 )
		{
			TraceError{ClassId} << "Invalid parameters for caustics generation !";

			return false;
		}

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		const Base::Algorithms::VoronoiNoise< float > noise{seed};

		/* Bright where the two nearest feature points are about as far: the cell borders. */
		return this->generate("caustics", size, frameCount, frameDuration, scale, threadPool, [&noise, baseBrightness, peakBrightness] (const std::array< float, 3 > & point) {
			const auto [nearest, second] = noise.evaluate(point[0], point[1], point[2]);
			const auto gap = second - nearest;
			const auto border = gap < 0.0F ? 1.0F : 1.0F - std::min(gap, 1.0F);

			return brightness(baseBrightness, peakBrightness, border);
		});
	}

	bool
	CubemapMovieResource::loadRefractiveCaustics (uint32_t size, uint32_t frameCount, uint32_t frameDuration, float scale, uint32_t seed, uint32_t octaves, float baseBrightness, float peakBrightness, Base::ThreadPool * threadPool)
	{
		if ( frameDuration == 0 || frameCount == 0 || size == 0 || octaves == 0 )
		{
			TraceError{ClassId} << "Invalid parameters for refractive caustics generation !";

			return false;
		}

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		const Base::Algorithms::PerlinNoise< float > noise{seed};

		/* Fractal noise over a domain warped by three other noise samples; the square sharpens the bright parts. */
		return this->generate("refractive caustics", size, frameCount, frameDuration, scale, threadPool, [&noise, octaves, baseBrightness, peakBrightness] (const std::array< float, 3 > & point) {
			const auto [x, y, z] = point;
			const std::array< float, 3 > warped{
				x + 1.5F * noise.generate(x + 5.2F, y + 1.3F, z + 3.7F),
				y + 1.5F * noise.generate(x + 9.1F, y + 4.6F, z + 7.2F),
				z + 1.5F * noise.generate(x + 2.8F, y + 8.4F, z + 0.9F)};

			float amplitude = 1.0F;
			float frequency = 1.0F;
			float sum = 0.0F;
			float amplitudes = 0.0F;

			for ( uint32_t octave = 0; octave < octaves; ++octave )
			{
				sum += amplitude * noise.generate(warped[0] * frequency, warped[1] * frequency, warped[2] * frequency);
				amplitudes += amplitude;
				amplitude *= 0.5F;
				frequency *= 2.0F;
			}

			const auto fractal = sum / amplitudes;

			return brightness(baseBrightness, peakBrightness, fractal * fractal);
		});
	}

	bool
	CubemapMovieResource::load (std::vector< Frame > frames)
	{
		if ( frames.empty() )
		{
			TraceError{ClassId} << "Unable to load the cubemap movie '" << this->name() << "': no frame provided !";

			static_cast< void >(this->failLoading());

			return false;
		}

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		/* Every face becomes one layer of a single cube-array image: all must be squares of frame 0's side and layout. */
		const auto & first = face(frames.front(), 0);
		const auto side = first.width();

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			for ( size_t faceIndex = 0; faceIndex < CubemapFaceNames.size(); ++faceIndex )
			{
				const auto & current = face(frames[index], faceIndex);

				if ( side == 0 || !current.isValid() || current.width() != side || current.height() != side || current.channelCount() != first.channelCount() )
				{
					TraceError{ClassId} << "Unable to load the cubemap movie '" << this->name() << "': face " << faceIndex << " of frame " << index << " is " << current.width() << "x" << current.height() << " with " << current.channelCount() << " channel(s) but face 0 of frame 0 is " << side << "x" << first.height() << " with " << first.channelCount() << " !";

					return this->setLoadSuccess(false);
				}
			}

			if ( frames[index].duration == 0 )
			{
				frames[index].duration = DefaultFrameDuration;
			}
		}

		m_frames = std::move(frames);
		frames.clear();

		return this->setLoadSuccess(true);
	}

	bool
	CubemapMovieResource::checkUniformFrames () const
	{
		if ( m_frames.empty() )
		{
			return true;
		}

		/* An HDR cubemap holds four half floats per texel and no 8-bit faces. */
		const auto layoutOf = [] (const Frame & frame) {
			const bool hdr = frame.cubemap != nullptr && frame.cubemap->isHDR();

			return std::tuple{faceSize(frame), hdr ? 4U : face(frame, 0).channelCount(), hdr};
		};

		const auto [side, channels, hdr] = layoutOf(m_frames.front());

		for ( size_t index = 1; index < m_frames.size(); ++index )
		{
			const auto [currentSide, currentChannels, currentHDR] = layoutOf(m_frames[index]);

			if ( currentHDR != hdr )
			{
				TraceError{ClassId} << "Unable to load the cubemap movie '" << this->name() << "': frame " << index << (currentHDR ? " is" : " is not") << " HDR but frame 0 " << (hdr ? "is" : "is not") << " !";

				return false;
			}

			if ( currentSide != side || currentChannels != channels )
			{
				TraceError{ClassId} << "Unable to load the cubemap movie '" << this->name() << "': frame " << index << " is " << currentSide << "x" << currentSide << " with " << currentChannels << " channel(s) but frame 0 is " << side << "x" << side << " with " << channels << " !";

				return false;
			}
		}

		return true;
	}

	bool
	CubemapMovieResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		/* Every face of every frame becomes one layer of a single cube-array image sized from frame 0. */
		if ( !this->checkUniformFrames() )
		{
			return false;
		}

		this->updateDuration();

		return true;
	}

	size_t
	CubemapMovieResource::memoryOccupied () const noexcept
	{
		size_t bytes = sizeof(CubemapMovieResource);

		for ( const auto & frame : m_frames )
		{
			for ( const auto & pixmap : frame.faces )
			{
				bytes += static_cast< size_t >(pixmap.width()) * pixmap.height() * pixmap.channelCount();
			}
		}

		return bytes;
	}

	const Pixmap8 &
	CubemapMovieResource::data (uint64_t frameIndex, uint64_t faceIndex) const noexcept
	{
		if ( frameIndex >= m_frames.size() )
		{
			TraceError{ClassId} << "Frame index overflow !";

			frameIndex = 0;
		}

		if ( faceIndex >= CubemapFaceNames.size() )
		{
			TraceError{ClassId} << "Face index overflow !";

			faceIndex = 0;
		}

		return face(m_frames[frameIndex], faceIndex);
	}

	void
	CubemapMovieResource::updateDuration () noexcept
	{
		m_duration = MovieFrames::totalDuration(std::span< const Frame >{m_frames});
	}

	bool
	CubemapMovieResource::isGrayScale () const noexcept
	{
		return std::ranges::all_of(m_frames, [] (const Frame & frame) {
			if ( frame.cubemap != nullptr )
			{
				return frame.cubemap->isGrayScale();
			}

			return std::ranges::all_of(frame.faces, [] (const Pixmap8 & pixmap) { return pixmap.isValid() && pixmap.channelCount() == 1; });
		});
	}

	Base::PixelFactory::Color< float >
	CubemapMovieResource::averageColor () const noexcept
	{
		if ( !this->isLoaded() )
		{
			return {0.0F, 0.0F, 0.0F, 1.0F};
		}

		/* A frame of its own faces counts the mean of its six faces. */
		return MovieFrames::meanColour(std::span< const Frame >{m_frames}, [] (const Frame & frame) {
			return frame.cubemap != nullptr ? frame.cubemap->averageColor() : MovieFrames::meanColour(std::span< const Pixmap8 >{frame.faces}, [] (const Pixmap8 & face) { return face.averageColor(); });
		});
	}

	uint32_t
	CubemapMovieResource::frameIndexAt (uint32_t timeMilliseconds) const noexcept
	{
		return MovieFrames::indexAt(std::span< const Frame >{m_frames}, m_duration, m_looping, timeMilliseconds);
	}

	bool
	CubemapMovieResource::leaseFrameCubemaps (std::vector< Resources::ResourceTrait::LocalDataLease > & leases) const
	{
		return MovieFrames::leaseSources(std::span< const Frame >{m_frames}, &Frame::cubemap, leases);
	}

	void
	CubemapMovieResource::markFrameCubemapsReleasable () const
	{
		MovieFrames::markSourcesReleasable(std::span< const Frame >{m_frames}, &Frame::cubemap);
	}
}
