#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "CubemapResource.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl::Graphics
{
	/**
	 * @brief An animated cubemap in the "CubemapMovies" store: frames in order, each a cubemap resource's faces or six
	 * faces of its own (+X, -X, +Y, -Y, +Z, -Z), each shown for its own number of milliseconds. The CPU side of animated
	 * cubemap textures; the movie keeps its own faces for its whole life.
	 * @note Messages go under "CubemapMovieResource". One load runs once, on a loading thread; afterwards the movie is
	 * read-only and every query may be called from any thread without locking.
	 */
	class CubemapMovieResource final : public Resources::ResourceTrait
	{
		public:

			/** @brief The class identifier and trace tag. */
			OVL_DECLARE_RESOURCE_IDENTITY("CubemapMovieResource");
			static constexpr uint8_t Complexity{0};

			/** @brief The duration given to a frame that has none, in milliseconds. */
			static constexpr uint32_t DefaultFrameDuration{33};

			struct Frame
			{
				/** @brief The frame's cubemap resource; empty for a frame that owns its faces. */
				std::shared_ptr< CubemapResource > cubemap;
				/** @brief The frame's own faces, +X, -X, +Y, -Y, +Z, -Z; empty when the cubemap resource is set. */
				CubemapPixmaps faces;
				/** @brief Milliseconds. */
				uint32_t duration{DefaultFrameDuration};
			};

			CubemapMovieResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The store's placeholder: 5 frames of six 32 × 32 RGBA grey-noise faces, 100 ms each. */
			bool load () override;

			/** @brief A ".json" description through the base's file load; any other file fails the load without a message. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief A description naming cubemap resources. Not built yet: the load fails with an Error saying so. */
			bool load (const Json::Value & data) override;

			/**
			 * @brief Takes frames built by code (moved in; cubemap resources, own faces or both).
			 * @return false, with an Error, without frames, when a face is empty or not a square of frame 0's face size and
			 * channel count (the texture stacks every face in one image), and when the movie is already loading or loaded.
			 */
			bool load (std::vector< Frame > frames);

			/** @brief Sums the durations. */
			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

			/** @brief The object plus the movie's own faces (pixels of cubemap resources are counted by those). */
			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			/** @brief Face k of a frame: face k of its cubemap resource, else its own face k (k below 6). */
			[[nodiscard]]
			static const Base::PixelFactory::Pixmap< uint8_t > & face (const Frame & frame, size_t faceIndex) noexcept;

			/**
			 * @brief One face of one frame; a frame index past the end traces "Frame index overflow !" (frame 0), a face
			 * index above 5 "Face index overflow !" (face 0). Needs a frame.
			 */
			[[nodiscard]]
			const Base::PixelFactory::Pixmap< uint8_t > & data (uint64_t frameIndex, uint64_t faceIndex) const noexcept;

			/** @brief The face side of a frame: its cubemap resource's, else its own face 0's width. */
			[[nodiscard]]
			static uint32_t faceSize (const Frame & frame) noexcept;

			/** @brief Recomputes the total duration from the frames. */
			void updateDuration () noexcept;

			/** @brief True when every frame's cubemap is grey, or its six own faces are valid with one channel. */
			[[nodiscard]]
			bool isGrayScale () const noexcept;

			/** @brief The mean of the frames' average colours, opaque; opaque black unless loaded. */
			[[nodiscard]]
			Base::PixelFactory::Color< float > averageColor () const noexcept;

			/** @brief The frame shown at a time in milliseconds, by the movie's rule (MovieFrames::indexAt()). */
			[[nodiscard]]
			uint32_t frameIndexAt (uint32_t timeMilliseconds) const noexcept;

			/**
			 * @brief Appends a local-data lease of every frame's cubemap resource, reloading released faces on this thread.
			 * @return false at the first lease that cannot be had (the leases already appended stay with the caller).
			 */
			bool leaseFrameCubemaps (std::vector< Resources::ResourceTrait::LocalDataLease > & leases) const;

			/** @brief Lets every frame's cubemap resource release its faces again (after the upload). */
			void markFrameCubemapsReleasable () const;

			[[nodiscard]]
			const std::vector< Frame > & frames () const noexcept { return m_frames; }

			[[nodiscard]]
			size_t frameCount () const noexcept { return m_frames.size(); }

			/** @brief The sum of the frame durations, in milliseconds. */
			[[nodiscard]]
			uint32_t duration () const noexcept { return m_duration; }

		private:

			std::vector< Frame > m_frames;
			uint32_t m_duration{0};
			bool m_looping{true};
	};
}
