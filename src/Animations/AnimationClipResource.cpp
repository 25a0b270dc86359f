/*
 * Fills an animation clip resource through load() overloads that first need initializeEnqueuing()
 * to let them start. The default overload builds an empty clip and hands it to the clip-taking
 * overload, the one place where a clip is checked and stored. A clip that fails a check is not
 * moved into the member, which then stays as it was.
 */
#include "AnimationClipResource.hpp"

#include <cmath>

#include "Tracer.hpp"

namespace Ovl::Animations
{
	AnimationClipResource::AnimationClipResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags) noexcept
		: ResourceTrait{serviceProvider, std::move(name), flags}
	{
	}

	bool
	AnimationClipResource::load ()
	{
		Base::Animation::AnimationClip< float > clip;
		clip.name = this->name();

		return this->load(std::move(clip));
	}

	bool
	AnimationClipResource::load (const Json::Value & /*data*/)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		TraceError{ClassId} << "An animation clip is not read from a JSON definition: it comes with its imported model ('" << this->name() << "').";

		return this->setLoadSuccess(false);
	}

	bool
	AnimationClipResource::load (Base::Animation::AnimationClip< float > && clip)
	{
		if ( !this->initializeEnqueuing(false) )
		{
			return false;
		}

		// NaN needs the finiteness test, because NaN < 0 is false and would pass the second one. A
		// duration of 0 is accepted, which the default empty clip relies on.
		if ( !std::isfinite(clip.duration) || clip.duration < 0.0F )
		{
			TraceError{ClassId} << "The clip '" << this->name() << "' has an unusable duration (" << clip.duration << " s) !";

			return this->setLoadSuccess(false);
		}

		for ( size_t index = 0; index < clip.channels.size(); ++index )
		{
			if ( !clip.channels[index].validate() )
			{
				TraceError{ClassId} << "The channel #" << index << " of the clip '" << this->name() << "' is not usable !";

				return this->setLoadSuccess(false);
			}
		}

		m_clip = std::move(clip);

		return this->setLoadSuccess(true);
	}

	size_t
	AnimationClipResource::memoryOccupied () const noexcept
	{
		// Capacities are counted rather than sizes, because the spare room of a vector is
		// allocated too.
		size_t bytes = sizeof(*this) + m_clip.name.capacity() + m_clip.channels.capacity() * sizeof(Base::Animation::AnimationChannel< float >);

		for ( const auto & channel : m_clip.channels )
		{
			bytes += channel.vectorKeys.capacity() * sizeof(Base::Animation::VectorKeyFrame< float >);
			bytes += channel.rotationKeys.capacity() * sizeof(Base::Animation::RotationKeyFrame< float >);
		}

		return bytes;
	}
}
