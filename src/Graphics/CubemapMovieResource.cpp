#include "CubemapMovieResource.hpp"

#include <algorithm>
#include <span>

#include "AnimationTiming.hpp"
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
		if ( filepath.extension() == ".json" )
		{
			return ResourceTrait::load(filepath);
		}

		static_cast< void >(this->failLoading());

		return false;
	}

	bool
	CubemapMovieResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceError{ClassId} << "The cubemap movie '" << this->name() << "' is described in JSON, which this build cannot read yet: build it from frames instead !";

		return this->setLoadSuccess(false);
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
	CubemapMovieResource::onDependenciesLoaded (const std::stop_token & /*stopToken*/)
	{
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
		uint32_t total = 0;

		for ( const auto & frame : m_frames )
		{
			total += frame.duration;
		}

		m_duration = total;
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
		if ( !this->isLoaded() || m_frames.empty() )
		{
			return {0.0F, 0.0F, 0.0F, 1.0F};
		}

		const auto weight = 1.0F / static_cast< float >(m_frames.size());
		float red = 0.0F;
		float green = 0.0F;
		float blue = 0.0F;

		for ( const auto & frame : m_frames )
		{
			Base::PixelFactory::Color< float > colour{0.0F, 0.0F, 0.0F, 1.0F};

			if ( frame.cubemap != nullptr )
			{
				colour = frame.cubemap->averageColor();
			}
			else
			{
				float faceRed = 0.0F;
				float faceGreen = 0.0F;
				float faceBlue = 0.0F;

				for ( const auto & pixmap : frame.faces )
				{
					const auto faceColour = pixmap.averageColor();
					faceRed += faceColour.red() / 6.0F;
					faceGreen += faceColour.green() / 6.0F;
					faceBlue += faceColour.blue() / 6.0F;
				}

				colour = {std::clamp(faceRed, 0.0F, 1.0F), std::clamp(faceGreen, 0.0F, 1.0F), std::clamp(faceBlue, 0.0F, 1.0F), 1.0F};
			}

			red += colour.red() * weight;
			green += colour.green() * weight;
			blue += colour.blue() * weight;
		}

		return {std::clamp(red, 0.0F, 1.0F), std::clamp(green, 0.0F, 1.0F), std::clamp(blue, 0.0F, 1.0F), 1.0F};
	}

	uint32_t
	CubemapMovieResource::frameIndexAt (uint32_t timeMilliseconds) const noexcept
	{
		return frameIndexAtTime(std::span< const Frame >{m_frames}, m_duration, m_looping, timeMilliseconds);
	}

	bool
	CubemapMovieResource::leaseFrameCubemaps (std::vector< Resources::ResourceTrait::LocalDataLease > & leases) const
	{
		for ( const auto & frame : m_frames )
		{
			if ( frame.cubemap == nullptr )
			{
				continue;
			}

			auto lease = frame.cubemap->acquireLocalData();

			if ( !lease )
			{
				return false;
			}

			leases.push_back(std::move(lease));
		}

		return true;
	}

	void
	CubemapMovieResource::markFrameCubemapsReleasable () const
	{
		for ( const auto & frame : m_frames )
		{
			if ( frame.cubemap != nullptr )
			{
				frame.cubemap->markLocalDataReleasable();
			}
		}
	}
}
