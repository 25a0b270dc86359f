#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/Math/Vector.hpp"
#include "Graphics/Frustum.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/UniformBufferObject.hpp"

namespace Ovl::Vulkan
{
	class DescriptorPool;
	class LayoutManager;
}

namespace Ovl::Graphics
{
	/** @brief The image of the "View" uniform block (std140); also the tail of the cubemap and cascaded blocks. */
	struct ViewBlock
	{
		std::array< float, 16 > projectionMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
		std::array< float, 4 > positionWorldSpace{0, 0, 0, 1};
		std::array< float, 4 > velocity{0, 0, 0, 0};
		/** @brief Width, height, near distance, far distance. */
		std::array< float, 4 > viewProperties{1, 1, 1, 1};
		std::array< float, 4 > ambientLightColor{0, 0, 0, 1};
		float ambientLightIntensity{0};
		float environmentLuminance{0};
		float iblDiffuseWeight{1};
		/** @brief Written at upload. */
		float preExposure{0};
		/** @brief Written at upload: the first of this frame's image-based lighting slots. */
		uint32_t iblSlotBase{0};
		std::array< uint32_t, 3 > padding{};
	};

	static_assert(sizeof(ViewBlock) == 160);
	static_assert(offsetof(ViewBlock, positionWorldSpace) == 64);
	static_assert(offsetof(ViewBlock, viewProperties) == 96);
	static_assert(offsetof(ViewBlock, ambientLightIntensity) == 128);
	static_assert(offsetof(ViewBlock, preExposure) == 140);
	static_assert(offsetof(ViewBlock, iblSlotBase) == 144);

	/**
	 * @brief The matrices, position, frustums and shading constants of the camera or light that renders into a render
	 * target, with the uniform buffers through which the shaders read them.
	 * @note The logic state belongs to the logics thread (updates, logic-side reads, publishStateForRendering into the
	 * write slot of the scene's triple-buffer hand-off). The render states, the GPU side, the jitter and the history
	 * belong to the rendering thread. No locks inside: the hand-off keeps the threads apart. Read-state indexes are 0, 1
	 * or 2 and are not tested.
	 */
	class ViewMatricesInterface
	{
		public:

			using Matrix4 = Base::Math::Matrix< 4, float >;
			using Vector2 = Base::Math::Vector< 2, float >;
			using Vector3 = Base::Math::Vector< 3, float >;

			/** @brief The render states, one per slot of the scene's triple buffer. */
			static constexpr uint32_t StateCount{3};

			ViewMatricesInterface () noexcept = default;
			ViewMatricesInterface (const ViewMatricesInterface & copy) = delete;
			ViewMatricesInterface (ViewMatricesInterface && other) = delete;
			ViewMatricesInterface & operator= (const ViewMatricesInterface & copy) = delete;
			ViewMatricesInterface & operator= (ViewMatricesInterface && other) = delete;
			virtual ~ViewMatricesInterface ();

			/** @brief The logic projection matrix. */
			[[nodiscard]]
			virtual const Matrix4 & projectionMatrix () const noexcept = 0;

			/** @brief A render state's projection matrix (jittered where the form has jitter and it is enabled). */
			[[nodiscard]]
			virtual const Matrix4 & projectionMatrix (uint32_t readStateIndex) const noexcept = 0;

			/** @brief A render state's projection matrix without jitter. */
			[[nodiscard]]
			virtual const Matrix4 & unjitteredProjectionMatrix (uint32_t readStateIndex) const noexcept { return this->projectionMatrix(readStateIndex); }

			/** @brief The logic view matrix (infinity: without translation) of a face or cascade (ignored by single views). */
			[[nodiscard]]
			virtual const Matrix4 & viewMatrix (bool infinity, size_t index) const noexcept = 0;

			[[nodiscard]]
			virtual const Matrix4 & viewMatrix (uint32_t readStateIndex, bool infinity, size_t index) const noexcept = 0;

			/** @brief The view matrix of the last archived frame; the identity where the form keeps no history. */
			[[nodiscard]]
			virtual const Matrix4 & previousViewMatrix () const noexcept;

			[[nodiscard]]
			virtual const Matrix4 & previousInfinityViewMatrix () const noexcept { return this->previousViewMatrix(); }

			[[nodiscard]]
			virtual const Matrix4 & previousProjectionMatrix () const noexcept;

			/** @brief Sets a projection jitter in normalised device coordinates; nothing where the form has no jitter. */
			virtual void setProjectionJitter (const Vector2 & jitter) noexcept { static_cast< void >(jitter); }

			virtual void disableProjectionJitter () noexcept { }

			[[nodiscard]]
			virtual const Vector2 & projectionJitter () const noexcept;

			[[nodiscard]]
			virtual const Vector3 & position () const noexcept = 0;

			[[nodiscard]]
			virtual const Vector3 & position (uint32_t readStateIndex) const noexcept = 0;

			[[nodiscard]]
			virtual const Frustum & frustum (size_t index) const noexcept = 0;

			[[nodiscard]]
			virtual const Frustum & frustum (uint32_t readStateIndex, size_t index) const noexcept = 0;

			[[nodiscard]]
			virtual float getAspectRatio () const noexcept = 0;

			/** @brief The vertical field of view of the logic projection, in degrees. */
			[[nodiscard]]
			virtual float fieldOfView () const noexcept = 0;

			[[nodiscard]]
			virtual float nearPlane () const noexcept = 0;

			[[nodiscard]]
			virtual float farPlane () const noexcept = 0;

			/** @brief The descriptor set of the current frame region; null before create() or after destroy(). Rendering thread. */
			[[nodiscard]]
			virtual const Vulkan::DescriptorSet * descriptorSet () const noexcept = 0;

			/** @brief Rebuilds the logic projection from the target's size in pixels; a non-positive size is refused (traced). */
			virtual void updatePerspectiveViewProperties (float width, float height, float fieldOfView, float farDistance) noexcept = 0;

			virtual void updateOrthographicViewProperties (float width, float height, float nearDistance, float farDistance) noexcept = 0;

			/** @brief The view's world frame and velocity: rebuilds the logic view matrices, position and frustums. */
			virtual void updateViewCoordinates (const Base::Math::CartesianFrame< float > & frame, const Vector3 & velocity) noexcept = 0;

			virtual void updateAmbientLightProperties (const Vector3 & color, float intensity, float environmentLuminance, float iblDiffuseWeight) noexcept = 0;

			/**
			 * @brief Makes one uniform buffer and one descriptor set (layout "RenderTargets") per frame region (0 counts as 1).
			 * Rendering thread, once the device exists. False on failure (traced, except a missing layout); the regions made
			 * before the failure remain until destroy().
			 */
			virtual bool create (Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, const std::string & name, uint32_t frameRegionCount) noexcept = 0;

			/** @brief Copies the logic state into a render state. Logics thread. */
			virtual void publishStateForRendering (uint32_t writeStateIndex) noexcept = 0;

			/** @brief Keeps a render state's matrices as the previous ones. Rendering thread; nothing where the form has no history. */
			virtual void archiveStateAfterRendering (uint32_t readStateIndex) noexcept { static_cast< void >(readStateIndex); }

			/** @brief Uploads a render state into a frame region and makes it current. False (traced) past the last region. */
			virtual bool updateVideoMemory (uint32_t readStateIndex, uint32_t frameIndex) const noexcept = 0;

			/** @brief The exposure factor of the shaders; also patches the current region at once. Rendering thread. */
			virtual void setPreExposure (float preExposure) noexcept = 0;

			[[nodiscard]]
			virtual float preExposure () const noexcept = 0;

			/** @brief Releases the descriptor sets, then the uniform buffers. The object can be created again. */
			virtual void destroy () noexcept = 0;

			/** @brief The near distance at which the near plane's corners lie at the given distance from the eye. */
			[[nodiscard]]
			static float computeNearPlane (float distance, float fieldOfView, float aspectRatio) noexcept;

			/** @brief The eight world corners (near face, then far face) of an inverse view-projection matrix. */
			[[nodiscard]]
			static std::array< Vector3, 8 > computeFrustumCornersWorld (const Matrix4 & inverseViewProjection) noexcept;

			/** @brief The eight world corners of the logic view (face 0). */
			[[nodiscard]]
			std::array< Vector3, 8 > getFrustumCornersWorld () const noexcept;

			/**
			 * @brief Writes the size and depth range into a block's view properties; false (traced under the tag) for a
			 * non-positive size, the block unchanged.
			 */
			template< typename block_t >
			static bool
			writeViewSize (const char * tracerTag, block_t & block, float width, float height, float nearDistance, float farDistance) noexcept
			{
				if ( !(width * height > 0.0F) )
				{
					traceInvalidViewSize(tracerTag, width, height);

					return false;
				}

				block.viewProperties = {width, height, nearDistance, farDistance};

				return true;
			}

			static void writeProjection (ViewBlock & block, const Matrix4 & projection) noexcept;

			template< typename block_t >
			static void
			writeCoordinates (block_t & block, const Vector3 & position, const Vector3 & velocity) noexcept
			{
				block.positionWorldSpace = {position[0], position[1], position[2], 1.0F};
				block.velocity = {velocity[0], velocity[1], velocity[2], 0.0F};
			}

			template< typename block_t >
			static void
			writeAmbientLight (block_t & block, const Vector3 & color, float intensity, float environmentLuminance, float iblDiffuseWeight) noexcept
			{
				block.ambientLightColor = {color[0], color[1], color[2], 1.0F};
				block.ambientLightIntensity = intensity;
				block.environmentLuminance = environmentLuminance;
				block.iblDiffuseWeight = iblDiffuseWeight;
			}

			/** @brief Width over height of view properties; 1 with an error trace when their product is not positive. */
			[[nodiscard]]
			static float aspectRatioOf (const char * tracerTag, const std::array< float, 4 > & viewProperties) noexcept;

			/** @brief The vertical field of view of a projection, in degrees. */
			[[nodiscard]]
			static float fieldOfViewOf (const Matrix4 & projection) noexcept;

			/** @brief The perspective of a single view: Y down in clip space, standard depth. */
			[[nodiscard]]
			static Matrix4 singleViewPerspective (float fieldOfView, float aspectRatio, float nearDistance, float farDistance) noexcept;

			static void traceInvalidViewSize (const char * tracerTag, float width, float height) noexcept;

			/** @brief Writes a GPU block as lines of four floats, each "[a, b, c, d]". */
			static void printBlock (std::ostream & out, const void * block, size_t byteCount);

		protected:

			/** @brief The beginnings of the failure messages of create(), each followed by the region number and " !". */
			struct RegionMessages
			{
				const char * bufferFailure;
				const char * setCreationFailure;
				const char * setWriteFailure;
			};

			/** @brief The uniform buffers and descriptor sets of the frame regions, shared by every form. */
			class FrameRegions final
			{
				public:

					FrameRegions () noexcept = default;
					FrameRegions (const FrameRegions & copy) = delete;
					FrameRegions (FrameRegions && other) = delete;
					FrameRegions & operator= (const FrameRegions & copy) = delete;
					FrameRegions & operator= (FrameRegions && other) = delete;
					~FrameRegions ();

					bool create (const char * tracerTag, const RegionMessages & messages, Vulkan::LayoutManager & layoutManager, const std::shared_ptr< Vulkan::DescriptorPool > & descriptorPool, uint32_t blockSize, uint32_t frameRegionCount) noexcept;

					/** @brief Copies a block into a region and patches its pre-exposure and image-based lighting slot. */
					bool upload (const char * tracerTag, uint32_t frameIndex, const void * block, uint32_t blockSize, uint32_t preExposureOffset, float preExposure, uint32_t iblSlotBaseOffset) const noexcept;

					/** @brief Patches the pre-exposure of the current region, if it exists. */
					void patchPreExposure (uint32_t preExposureOffset, float preExposure) const noexcept;

					[[nodiscard]]
					const Vulkan::DescriptorSet * descriptorSet () const noexcept;

					[[nodiscard]]
					uint32_t currentFrameIndex () const noexcept { return m_currentFrameIndex; }

					/** @brief The buffer of a region; null when it does not exist. */
					[[nodiscard]]
					const Vulkan::UniformBufferObject *
					uniformBufferObject (uint32_t frameIndex) const noexcept
					{
						return frameIndex < m_uniformBufferObjects.size() ? m_uniformBufferObjects[frameIndex].get() : nullptr;
					}

					void destroy () noexcept;

				private:

					std::vector< std::unique_ptr< Vulkan::UniformBufferObject > > m_uniformBufferObjects;
					std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
					mutable uint32_t m_currentFrameIndex{0};
			};

			/** @brief The rows, flipped Y, of the perspective projection with the standard [0, 1] depth. */
			[[nodiscard]]
			static Matrix4 perspectiveMatrix (float cotangent, float aspectRatio, bool flipY, float nearDistance, float farDistance) noexcept;

			/** @brief The orthographic projection of a square volume of the given width, or the identity when degenerate. */
			[[nodiscard]]
			static Matrix4 orthographicMatrix (float volumeWidth, float nearDistance, float farDistance) noexcept;
	};
}
