/*
 * Fills a list of timed pictures through several load paths, then answers queries about size,
 * colour, memory and which picture shows at a given time. The loads that build frames here claim
 * the resource with initializeEnqueuing before they touch m_frames, and report their outcome
 * through setLoadSuccess. Uniformity is checked through picture(), so frames backed by image
 * resources and frames owning a pixmap follow the same rule. The water generator splits each frame
 * into bands of rows, computes heights and turns them into normals, possibly on several threads.
 * m_duration caches the sum of the frame durations, so updateDuration has to run after the frames
 * change and before frameIndexAt is used.
 */
#include "MovieResource.hpp"

#include <algorithm>
#include <cmath>

#include "Base/Algorithms/PerlinNoise.hpp"
#include "ImageResource.hpp"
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
		constexpr uint32_t DefaultFrameSize{32};

		constexpr MovieFrames::DescriptionWords DescriptionWords{MovieResource::ClassId, "BaseFrameName", "Image", "image", "Image", "movie", "animated texture", "  "};

		/* What the water-normals generator reads, shared by every frame. */
		struct WaterNormals
		{
			// Held by reference: the noise object has to outlive every job that reads these
			// parameters.
			const Base::Algorithms::PerlinNoise< float > & noise;
			uint32_t size;
			uint32_t frameCount;
			float scale;
			uint32_t octaves;
			float persistence;
			float strength;
		};

		float
		lerp (float from, float to, float factor) noexcept
		{
			return from + (to - from) * factor;
		}

		/* The rows of one frame that one job of the generator makes: four bands a frame give the pool's threads many
		 * more jobs than there are threads, so that one started late or preempted holds the others back little. */
		constexpr uint32_t BandsPerFrame{4};

		/* The bounds of a band of rows of a frame. */
		struct RowBand
		{
			// Jobs are numbered frame by frame: with 4 bands, job 7 is band 3 of frame 1.
			uint32_t frame;
			uint32_t firstRow;
			uint32_t rowCount;

			RowBand (size_t job, uint32_t size, uint32_t bands) noexcept
				: frame{static_cast< uint32_t >(job / bands)}
			{
				const auto band = static_cast< uint32_t >(job % bands);
				// Rounded up so that the bands cover every row. With size 10 and 4 bands this is
				// 3, giving bands of 3, 3, 3 and 1 rows.
				const auto rowsPerBand = (size + bands - 1) / bands;

				// The clamp keeps the unsigned subtraction below from wrapping. With size 5 and 4
				// bands of 2 rows, band 3 would start at row 6; it starts at 5 instead and gets 0
				// rows.
				firstRow = std::min(size, band * rowsPerBand);
				rowCount = std::min(size - firstRow, rowsPerBand);
			}
		};

		/* One height of a frame: octaves of noise, each blended towards its samples one period back so that the field
		 * wraps at its right and bottom edges; the offsets turn once around an ellipse per loop. */
		float
		waterHeight (const WaterNormals & parameters, float offsetX, float offsetY, uint32_t row, uint32_t column) noexcept
		{
			const auto size = parameters.size;
			const auto v = static_cast< float >(row) / static_cast< float >(size);
			// Smoothstep weight: 0 at the first row, approaching 1 past the last, with zero slope
			// at both ends so that the blend leaves no crease at the seam.
			const auto blendV = v * v * (3.0F - 2.0F * v);
			const auto u = static_cast< float >(column) / static_cast< float >(size);
			const auto blendU = u * u * (3.0F - 2.0F * u);

			float amplitude = 1.0F;
			float period = parameters.scale;
			float height = 0.0F;

			for ( uint32_t octave = 0; octave < parameters.octaves; ++octave )
			{
				const auto x = u * period + offsetX;
				const auto y = v * period + offsetY;
				// Gives each octave its own slice of the 3D noise, so that the octaves do not
				// repeat one another's pattern at another scale.
				const auto z = 1.7F * static_cast< float >(octave);
				const auto & noise = parameters.noise;

				// At u = 0 the weight is 0 and the sample is the one at x. As u nears 1 the result
				// nears the sample at x - period, which is where column 0 starts, so the edges
				// meet even when the period is not a whole number.
				const auto top = lerp(noise.generate(x, y, z), noise.generate(x - period, y, z), blendU);
				const auto bottom = lerp(noise.generate(x, y - period, z), noise.generate(x - period, y - period, z), blendU);
				height += amplitude * lerp(top, bottom, blendV);

				// With scale 4 and persistence 0.5, the octaves have periods 4, 8, 16 and
				// amplitudes 1, 0.5, 0.25. The sum is not normalised, so more octaves can also
				// mean steeper slopes.
				amplitude *= parameters.persistence;
				period *= 2.0F;
			}

			return height;
		}

		/* The heights of a band's rows with the row above and the row below it (across the edges), row by row. */
		std::vector< float >
		waterHeights (const WaterNormals & parameters, const RowBand & band)
		{
			const auto size = parameters.size;
			// The phase depends on the frame alone, so every band of a frame samples the same
			// field and adjoining bands agree on their shared border rows.
			const auto phase = MovieFrames::loopPhase(band.frame, parameters.frameCount);
			const auto offsetX = 0.5F * std::cos(phase);
			const auto offsetY = 0.35F * std::sin(phase);

			std::vector< float > heights(static_cast< size_t >(band.rowCount + 2) * size, 0.0F);

			for ( uint32_t line = 0; line < band.rowCount + 2; ++line )
			{
				const auto row = (band.firstRow + size - 1 + line) % size;

				for ( uint32_t column = 0; column < size; ++column )
				{
					heights[static_cast< size_t >(line) * size + column] = waterHeight(parameters, offsetX, offsetY, row, column);
				}
			}

			return heights;
		}

		/* The normals of a band of a height field (with its rows above and below), neighbours taken across the side
		 * edges, into the band's rows of an RGBA pixmap. */
		void
		writeWaterNormals (const std::vector< float > & heights, const RowBand & band, uint32_t size, float strength, Pixmap8 & pixmap)
		{
			const auto at = [&heights, size] (uint32_t line, uint32_t column) {
				// The modulo serves the right neighbour of the last column, which becomes column
				// 0. Lines are not wrapped, since the height buffer already holds the two border
				// rows.
				return heights[static_cast< size_t >(line) * size + column % size];
			};

			for ( uint32_t line = 1; line <= band.rowCount; ++line )
			{
				const auto row = band.firstRow + line - 1;

				for ( uint32_t column = 0; column < size; ++column )
				{
					const auto left = column == 0 ? size - 1 : column - 1;
					// Positive where the height falls towards the right. With strength 2, a left
					// height of 0.5 and a right one of 0.25, nx is 0.5; if ny is 0, inverseLength
					// is about 0.894 and red about 0.724.
					const auto nx = strength * (at(line, left) - at(line, column + 1));
					const auto ny = strength * (at(line - 1, column) - at(line + 1, column));
					const auto inverseLength = 1.0F / std::sqrt(nx * nx + ny * ny + 1.0F);

					// Maps each component from -1..1 to 0..1, so flat water gives (0.5, 0.5, 1).
					// The pixel index uses the row in the frame, not the line in the band, which
					// keeps the bands' writes apart.
					MovieFrames::writeRGBAPixel(pixmap, static_cast< size_t >(row) * size + column, Base::PixelFactory::Color< float >{
						std::clamp(0.5F + 0.5F * nx * inverseLength, 0.0F, 1.0F),
						std::clamp(0.5F + 0.5F * ny * inverseLength, 0.0F, 1.0F),
						std::clamp(0.5F + 0.5F * inverseLength, 0.0F, 1.0F),
						1.0F});
				}
			}
		}
	}

	MovieResource::MovieResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	// Returns a reference into the frame or its image resource, valid only while that owner keeps
	// the pixmap.
	const Pixmap8 &
	MovieResource::picture (const Frame & frame) noexcept
	{
		return frame.image != nullptr ? frame.image->data() : frame.pixmap;
	}

	bool
	MovieResource::load ()
	{
		// A refused claim returns without setLoadSuccess, so it does not report an outcome for a
		// load that is not its own.
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		m_frames.resize(DefaultFrameCount);

		for ( auto & frame : m_frames )
		{
			frame.pixmap = Pixmap8{DefaultFrameSize, DefaultFrameSize, ChannelMode::RGBA, Base::PixelFactory::Black};
			frame.duration = DefaultFrameDuration;

			if ( !frame.pixmap.noise(true) )
			{
				TraceError{ClassId} << "Unable to make the placeholder frames of movie '" << this->name() << "' !";

				return this->setLoadSuccess(false);
			}
		}

		return this->setLoadSuccess(true);
	}

	bool
	MovieResource::load (const std::filesystem::path & filepath)
	{
		return MovieFrames::loadDescriptionFile(*this, filepath);
	}

	bool
	MovieResource::load (const Json::Value & data)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// Accepts each image on its own; sizes and channel counts can only be compared once all
		// the frames are known.
		const auto acceptAny = [] (const ImageResource & /*image*/, const std::string & /*name*/) { return true; };

		if ( !MovieFrames::readDescription< Frame, ImageResource >(*this, data, DescriptionWords, m_frames, m_looping, acceptAny) )
		{
			return this->setLoadSuccess(false);
		}

		/* Checked before the success step, so that the load itself answers the refusal. */
		return this->setLoadSuccess(this->checkUniformFrames(m_frames));
	}

	bool
	MovieResource::load (std::vector< Frame > frames)
	{
		if ( frames.empty() )
		{
			TraceError{ClassId} << "Unable to load the movie '" << this->name() << "': no frame provided !";

			static_cast< void >(this->failLoading());

			return false;
		}

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		const auto & first = picture(frames.front());

		// Testing frame 0 is enough: the uniformity check that follows refuses any later frame
		// whose size differs from it.
		if ( first.width() == 0 || first.height() == 0 )
		{
			TraceError{ClassId} << "Unable to load the movie '" << this->name() << "': frame 0 is empty !";

			return this->setLoadSuccess(false);
		}

		if ( !this->checkUniformFrames(frames) )
		{
			return this->setLoadSuccess(false);
		}

		// The frames are stored only after both checks, so a refused list never reaches m_frames.
		m_frames = std::move(frames);
		frames.clear();
		this->updateDuration();

		return this->setLoadSuccess(true);
	}

	bool
	MovieResource::loadWaterNormals (uint32_t size, uint32_t frameCount, uint32_t frameDuration, float scale, uint32_t seed, uint32_t octaves, float persistence, float strength, Base::ThreadPool * threadPool)
	{
		// Tested before the resource is claimed, so bad parameters leave its load state alone. A
		// size of 0 would also make the generator divide by zero.
		if ( size == 0 || frameCount == 0 || frameDuration == 0 || octaves == 0 )
		{
			TraceError{ClassId} << "Invalid parameters for water normals generation !";

			return false;
		}

		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		const Base::Algorithms::PerlinNoise< float > noise{seed};

		m_frames.resize(frameCount);

		for ( uint32_t index = 0; index < frameCount; ++index )
		{
			auto & frame = m_frames[index];
			frame.image.reset();
			frame.duration = frameDuration;

			// Every pixmap is allocated before the first job starts, so the jobs neither resize
			// m_frames nor allocate pixels; they only fill them.
			if ( !frame.pixmap.initialize(size, size, ChannelMode::RGBA) )
			{
				TraceError{ClassId} << "Unable to initialize pixmap for water normals frame #" << index << " !";

				return this->setLoadSuccess(false);
			}
		}

		const WaterNormals parameters{noise, size, frameCount, scale, octaves, persistence, strength};

		// Frames under 4 rows get one band per row. At size 64, 30 frames make 120 jobs of 16 rows
		// each.
		const auto bands = std::min(size, BandsPerFrame);

		// Jobs write disjoint rows and share only read-only parameters, so they need no lock. The
		// captured references stay valid because the call returns once all jobs are done.
		MovieFrames::generateFrames(threadPool, static_cast< size_t >(frameCount) * bands, [this, &parameters, bands] (size_t job) {
			const RowBand band{job, parameters.size, bands};

			writeWaterNormals(waterHeights(parameters, band), band, parameters.size, parameters.strength, m_frames[band.frame].pixmap);
		});

		/* The bands wrote their pixels without the pixmaps' bookkeeping, which they share: it is kept here, after the join. */
		for ( auto & frame : m_frames )
		{
			frame.pixmap.markEverythingUpdated();
		}

		this->updateDuration();

		return this->setLoadSuccess(true);
	}

	bool
	MovieResource::checkUniformFrames (const std::vector< Frame > & frames) const
	{
		// Guards the front() call below, which is undefined on an empty vector.
		if ( frames.empty() )
		{
			return true;
		}

		const auto & first = picture(frames.front());

		for ( size_t index = 1; index < frames.size(); ++index )
		{
			const auto & current = picture(frames[index]);

			if ( current.width() != first.width() || current.height() != first.height() || current.channelCount() != first.channelCount() )
			{
				TraceError{ClassId} << "Unable to load the movie '" << this->name() << "': frame " << index << " is " << current.width() << "x" << current.height() << " with " << current.channelCount() << " channel(s) but frame 0 is " << first.width() << "x" << first.height() << " with " << first.channelCount() << " !";

				return false;
			}
		}

		return true;
	}

	bool
	MovieResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
		if ( !this->checkUniformFrames(m_frames) )
		{
			return false;
		}

		// The placeholder load does not sum its durations itself, so m_duration gets its value
		// here.
		this->updateDuration();

		return true;
	}

	size_t
	MovieResource::memoryOccupied () const noexcept
	{
		size_t bytes = sizeof(MovieResource);

		for ( const auto & frame : m_frames )
		{
			// One byte per channel: a 32 × 32 RGBA frame counts 4096. Frames backed by an image
			// resource add nothing, as their own pixmap is empty.
			bytes += static_cast< size_t >(frame.pixmap.width()) * frame.pixmap.height() * frame.pixmap.channelCount();
		}

		return bytes;
	}

	const Pixmap8 &
	MovieResource::data (uint64_t frameIndex) const noexcept
	{
		if ( frameIndex >= m_frames.size() )
		{
			TraceError{ClassId} << "Frame index overflow !";

			frameIndex = 0;
		}

		return picture(m_frames[frameIndex]);
	}

	void
	MovieResource::updateDuration () noexcept
	{
		m_duration = MovieFrames::totalDuration(std::span< const Frame >{m_frames});
	}

	bool
	MovieResource::isGrayScale () const noexcept
	{
		return std::ranges::all_of(m_frames, [] (const Frame & frame) {
			if ( frame.image != nullptr )
			{
				// An image without pixels does not count as grey.
				return frame.image->width() != 0 && frame.image->isGrayScale();
			}

			return frame.pixmap.isValid() && frame.pixmap.channelCount() == 1;
		});
	}

	Base::PixelFactory::Color< float >
	MovieResource::averageColor () const noexcept
	{
		if ( !this->isLoaded() )
		{
			return {0.0F, 0.0F, 0.0F, 1.0F};
		}

		return MovieFrames::meanColour(std::span< const Frame >{m_frames}, [] (const Frame & frame) {
			return frame.image != nullptr ? frame.image->averageColor() : frame.pixmap.averageColor();
		});
	}

	uint32_t
	MovieResource::frameIndexAt (uint32_t timeMilliseconds) const noexcept
	{
		// Relies on the cached m_duration rather than summing the frames on each call.
		return MovieFrames::indexAt(std::span< const Frame >{m_frames}, m_duration, m_looping, timeMilliseconds);
	}

	bool
	MovieResource::leaseFrameImages (std::vector< Resources::ResourceTrait::LocalDataLease > & leases) const
	{
		return MovieFrames::leaseSources(std::span< const Frame >{m_frames}, &Frame::image, leases);
	}

	void
	MovieResource::markFrameImagesReleasable () const
	{
		MovieFrames::markSourcesReleasable(std::span< const Frame >{m_frames}, &Frame::image);
	}
}
