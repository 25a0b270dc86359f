#include "MovieResource.hpp"

#include <algorithm>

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
	}

	MovieResource::MovieResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{

	}

	const Pixmap8 &
	MovieResource::picture (const Frame & frame) noexcept
	{
		return frame.image != nullptr ? frame.image->data() : frame.pixmap;
	}

	bool
	MovieResource::load ()
	{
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
	MovieResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceError{ClassId} << "The movie '" << this->name() << "' is described in JSON, which this build cannot read yet: build it from frames instead !";

		return this->setLoadSuccess(false);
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

		if ( first.width() == 0 || first.height() == 0 )
		{
			TraceError{ClassId} << "Unable to load the movie '" << this->name() << "': frame 0 is empty !";

			return this->setLoadSuccess(false);
		}

		if ( !this->checkUniformFrames(frames) )
		{
			return this->setLoadSuccess(false);
		}

		m_frames = std::move(frames);
		frames.clear();
		this->updateDuration();

		return this->setLoadSuccess(true);
	}

	bool
	MovieResource::checkUniformFrames (const std::vector< Frame > & frames) const
	{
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

		this->updateDuration();

		return true;
	}

	size_t
	MovieResource::memoryOccupied () const noexcept
	{
		size_t bytes = sizeof(MovieResource);

		for ( const auto & frame : m_frames )
		{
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
