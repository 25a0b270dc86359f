#pragma once

#include <cstdint>
#include <string>

#include "SourcedTexture.hpp"
#include "Tracer.hpp"

namespace Ovl::Graphics::TextureResource
{
	/**
	 * @brief What the textures of movies share: the movie as their source, sampling with three coordinates (the frame
	 * is the third), the animation queries answered by the movie once the texture is loaded (0 frames, no duration and
	 * frame 0 before), and inline JSON refused with a Warning without any load step.
	 * @note movie_t answers frameCount(), duration() and frameIndexAt(); the queries may be called from any thread.
	 */
	template< typename texture_t, typename movie_t >
	class AnimatedTexture : public SourcedTexture< texture_t, movie_t >
	{
		public:

			[[nodiscard]]
			uint32_t frameCount () const noexcept override { return this->animated() ? static_cast< uint32_t >(this->m_localData->frameCount()) : 0; }

			/** @brief Milliseconds. */
			[[nodiscard]]
			uint32_t duration () const noexcept override { return this->animated() ? this->m_localData->duration() : 0; }

			[[nodiscard]]
			uint32_t frameIndexAt (uint32_t sceneTime) const noexcept override { return this->animated() ? this->m_localData->frameIndexAt(sceneTime) : 0; }

			using SourcedTexture< texture_t, movie_t >::load;

			/** @brief Refused with a Warning, the texture left as it was (no load step runs). */
			bool
			load (const Json::Value & /*data*/) override
			{
				TraceWarning{texture_t::ClassId} << "This type of resource is not intended to be loaded this way !";

				return false;
			}

		protected:

			/** @brief shape: the view of the frames, sampled with three coordinates (the frame is the third). */
			AnimatedTexture (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags, const Vulkan::OwnedTexture::Shape & shape) noexcept
				: SourcedTexture< texture_t, movie_t >{serviceProvider, std::move(name), flags, shape}
			{

			}

		private:

			[[nodiscard]]
			bool animated () const noexcept { return this->isLoaded() && this->m_localData != nullptr; }
	};
}
