#include "CubemapMovieResource.hpp"

#include <algorithm>
#include <span>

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
