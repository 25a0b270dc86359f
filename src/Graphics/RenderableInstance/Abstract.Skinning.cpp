#include "Abstract.hpp"
#include "PathPoints.hpp"

#include <array>
#include <cmath>

#include <immintrin.h>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/Renderable/SkeletalDataTrait.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Tessaline/Generator/SurfaceDeclarations.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"

/* The skinning matrices of an instance (one storage-buffer slot per frame in flight) and its instance transforms. */

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		/** @brief The joints a skinned renderable binds its vertices to; 0 without skeletal data or skeleton. */
		[[nodiscard]]
		uint32_t
		skinJointCount (const Renderable::SkeletalDataTrait * skeletalData) noexcept
		{
			if ( skeletalData == nullptr || skeletalData->skeleton() == nullptr )
			{
				return 0;
			}

			return static_cast< uint32_t >(skeletalData->skin().joints.size());
		}

		/** @brief The three coordinates of a vector in the first lanes, 0 in the last: two loads, nothing read past it. */
		[[nodiscard]]
		__m128
		loadAxis (const Base::Math::Vector< 3, float > & vector) noexcept
		{
			const auto * data = vector.data();

			return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast< const __m64 * >(data)), _mm_load_ss(data + 2));
		}

		/**
		 * @brief The frame's getModelMatrix(), bit for bit. Its right axis is upward × backward normalised, by
		 * x · (1 / √‖x‖²): of a square length exactly 1 (most frames, unrotated or turned by right angles) that changes
		 * no bit, so for such a frame, unscaled, the square root and the division, the longest wait of a population's
		 * item, are left out, and the columns are written at once; any other frame takes its own. The cross product
		 * and the square length are Vector's, lane by lane: the same products and differences in the same order.
		 */
		[[nodiscard, gnu::always_inline]]
		inline
		Base::Math::Matrix< 4, float >
		frameModelMatrix (const Base::Math::CartesianFrame< float > & frame) noexcept
		{
			const __m128 upward = loadAxis(frame.upwardVector());
			const __m128 backward = loadAxis(frame.backwardVector());

			/* (y, z, x) × (z, x, y) − (z, x, y) × (y, z, x), the last lane 0 · 0 − 0 · 0. */
			const __m128 right = _mm_sub_ps(
				_mm_mul_ps(_mm_shuffle_ps(upward, upward, _MM_SHUFFLE(3, 0, 2, 1)), _mm_shuffle_ps(backward, backward, _MM_SHUFFLE(3, 1, 0, 2))),
				_mm_mul_ps(_mm_shuffle_ps(upward, upward, _MM_SHUFFLE(3, 1, 0, 2)), _mm_shuffle_ps(backward, backward, _MM_SHUFFLE(3, 0, 2, 1)))
			);

			/* (x² + y²) + z². */
			const __m128 squares = _mm_mul_ps(right, right);
			const __m128 squaredLength = _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1))), _mm_movehl_ps(squares, squares));

			/* Not equal is unordered too: a NaN scale or length takes the frame's own matrix. */
			const __m128 ones = _mm_set1_ps(1.0F);
			const int scaled = _mm_movemask_ps(_mm_cmpneq_ps(loadAxis(frame.scalingFactor()), ones)) & 0b111;
			const int notUnit = _mm_movemask_ps(_mm_cmpneq_ss(squaredLength, ones)) & 0b1;

			if ( (scaled | notUnit) != 0 )
			{
				return frame.getModelMatrix();
			}

			Base::Math::Matrix< 4, float > matrix;
			auto * columns = matrix.data();

			/* A column a store: the staging that copies the matrix right after reads whole columns, which a store of
			 * single elements would make wait. */
			_mm_storeu_ps(columns, right);
			_mm_storeu_ps(columns + 4, upward);
			_mm_storeu_ps(columns + 8, backward);
			_mm_storeu_ps(columns + 12, _mm_or_ps(loadAxis(frame.position()), _mm_setr_ps(0.0F, 0.0F, 0.0F, 1.0F)));

			return matrix;
		}

		/** @brief The model matrix of a renderable (a sprite faces the camera) placed at a frame. */
		[[nodiscard, gnu::always_inline]]
		inline
		Base::Math::Matrix< 4, float >
		placedModelMatrix (const Renderable::Abstract * renderable, bool sprite, const Base::Math::CartesianFrame< float > & frame, const Base::Math::Vector< 3, float > & cameraPosition) noexcept
		{
			if ( sprite )
			{
				return renderable->isFlagEnabled(Renderable::Abstract::IsUprightSprite) ? frame.getUprightSpriteModelMatrix(cameraPosition) : frame.getSpriteModelMatrix(cameraPosition);
			}

			return frameModelMatrix(frame);
		}

		/**
		 * @brief Abstract::drawModelMatrix() of what it reads: the placed matrix, then the local one (null without
		 * ApplyLocalTransformation), then the mesh scale. Taken inline by the staging of each drawn instance, so that the
		 * matrix goes to the frame's entry without a call and a copy of its own.
		 */
		[[nodiscard, gnu::always_inline]]
		inline
		Base::Math::Matrix< 4, float >
		composeDrawModelMatrix (const Renderable::Abstract * renderable, const Base::Math::Matrix< 4, float > * localMatrix, const Base::Math::CartesianFrame< float > * worldCoordinates, const Base::Math::Vector< 3, float > & cameraPosition) noexcept
		{
			/* worldModelMatrix() then applyLocalTransformation(), the renderable asked once for both. */
			const bool sprite = renderable != nullptr && renderable->isFlagEnabled(Renderable::Abstract::IsSprite);
			auto model = worldCoordinates != nullptr ? placedModelMatrix(renderable, sprite, *worldCoordinates, cameraPosition) : Base::Math::Matrix< 4, float >::identity();

			if ( localMatrix != nullptr )
			{
				model = model * *localMatrix;
			}

			if ( renderable != nullptr && !sprite )
			{
				if ( const auto scale = renderable->meshScale(); scale != 1.0F )
				{
					model = model * Base::Math::Matrix< 4, float >::scaling(Base::Math::Vector< 3, float >{scale, scale, scale});
				}
			}

			return model;
		}
	}

	uint64_t
	Abstract::alignedSkinningSlotStride (uint64_t slotSize, uint64_t alignment) noexcept
	{
		if ( alignment <= 1 )
		{
			return slotSize;
		}

		return alignment * ((slotSize + alignment - 1) / alignment);
	}

	bool
	Abstract::isMissingSkinningResources () const noexcept
	{
		return m_skinningDescriptorSets.empty() && skinJointCount(m_skeletalData) > 0;
	}

	bool
	Abstract::prepareSkinningResources (Renderer & renderer)
	{
		m_deferredDestructor = &renderer.deferredDestructor();

		const auto jointCount = skinJointCount(m_skeletalData);

		if ( !m_skinningDescriptorSets.empty() || jointCount == 0 )
		{
			return true;
		}

		const auto layout = Tessaline::Generator::getSkinningDescriptorSetLayout(renderer.layoutManager());

		if ( !this->createSkinningResources(renderer.device(), layout, jointCount, renderer.framesInFlight()) )
		{
			this->setBroken("Unable to create the skinning resources of a skeletal renderable instance !");

			return false;
		}

		return true;
	}

	bool
	Abstract::createSkinningResources (const std::shared_ptr< Vulkan::Device > & device, const std::shared_ptr< Vulkan::DescriptorSetLayout > & layout, uint32_t jointCount, uint32_t frameCount)
	{
		if ( jointCount == 0 || frameCount == 0 || device == nullptr || layout == nullptr )
		{
			return false;
		}

		const auto slotSize = static_cast< uint64_t >(jointCount) * SkinningJointBytes;
		const auto alignment = device->physicalDevice()->properties().properties.limits.minStorageBufferOffsetAlignment;
		const auto stride = alignedSkinningSlotStride(slotSize, alignment);

		auto buffer = std::make_unique< Vulkan::ShaderStorageBufferObject >(device, stride * frameCount, true);

		if ( !buffer->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create skinning SSBO !";

			return false;
		}

		auto pool = std::make_shared< Vulkan::DescriptorPool >(device, std::vector< VkDescriptorPoolSize >{{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, frameCount}}, frameCount, VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);

		if ( !pool->createOnHardware() )
		{
			TraceError{TracerTag} << "Unable to create skinning descriptor pool !";

			return false;
		}

		std::vector< std::unique_ptr< Vulkan::DescriptorSet > > sets;
		sets.reserve(frameCount);

		for ( uint32_t slot = 0; slot < frameCount; ++slot )
		{
			auto set = std::make_unique< Vulkan::DescriptorSet >(pool, layout);

			if ( !set->create() || !set->writeStorageBuffer(0, VkDescriptorBufferInfo{buffer->handle(), slot * stride, slotSize}) )
			{
				TraceError{TracerTag} << "Unable to allocate/write a skinning descriptor set !";

				return false;
			}

			sets.emplace_back(std::move(set));
		}

		/* Every slot starts with identities: a draw before the first update shows the bind pose. */
		const std::vector< Matrix4 > identities(static_cast< size_t >(jointCount) * 2, Matrix4::identity());

		for ( uint32_t slot = 0; slot < frameCount; ++slot )
		{
			if ( !buffer->writeData({identities.data(), slot * stride, slotSize}) )
			{
				TraceError{TracerTag} << "Unable to create skinning SSBO !";

				return false;
			}
		}

		/* The logic thread looks for the buffer when it hands matrices over: it appears under the same lock. */
		const std::lock_guard< std::mutex > lock{m_skinningMutex};

		m_skinningSlotSize = slotSize;
		m_skinningSlotStride = stride;
		m_skinningBuffer = std::move(buffer);
		m_skinningDescriptorPool = std::move(pool);
		m_skinningDescriptorSets = std::move(sets);

		return true;
	}

	bool
	Abstract::updateSkinningMatrices (std::span< const Matrix4 > matrices)
	{
		/* The rendering thread creates the buffer: it is looked for under the lock it is published under. */
		const std::lock_guard< std::mutex > lock{m_skinningMutex};

		if ( m_skinningBuffer == nullptr || matrices.empty() )
		{
			return false;
		}

		/* A slot holds the joints it was made for: a longer list would be written past it, into the next slot. */
		if ( matrices.size() > this->skinningJointCount() )
		{
			TraceError{TracerTag} << "The skinning matrix list holds " << matrices.size() << " joints, more than the " << this->skinningJointCount() << " the instance was created for ! It is refused.";

			return false;
		}

		m_pendingSkinningMatrices.resize(matrices.size() * 2);

		for ( size_t joint = 0; joint < matrices.size(); ++joint )
		{
			m_pendingSkinningMatrices[joint * 2] = matrices[joint];
		}

		return true;
	}

	const Vulkan::DescriptorSet *
	Abstract::flushSkinningMatrices () const
	{
		if ( m_skinningDescriptorSets.empty() )
		{
			return nullptr;
		}

		const auto cursor = s_skinningFrameCursor.load(std::memory_order_acquire);

		if ( cursor == m_lastFlushedCursor )
		{
			return m_skinningDescriptorSets[m_lastSkinningSlot].get();
		}

		const auto slot = static_cast< uint32_t >(cursor % m_skinningDescriptorSets.size());

		{
			const std::lock_guard< std::mutex > lock{m_skinningMutex};

			const auto joints = m_pendingSkinningMatrices.size() / 2;

			if ( joints > 0 )
			{
				const bool consecutive = cursor == m_lastFlushedCursor + 1 && m_previousSkinningMatrices.size() == joints;

				/* After a skipped frame (or the first flush) there is no last frame: previous equals current. */
				if ( !consecutive )
				{
					m_previousSkinningMatrices.resize(joints);

					for ( size_t joint = 0; joint < joints; ++joint )
					{
						m_previousSkinningMatrices[joint] = m_pendingSkinningMatrices[joint * 2];
					}
				}

				for ( size_t joint = 0; joint < joints; ++joint )
				{
					m_pendingSkinningMatrices[joint * 2 + 1] = m_previousSkinningMatrices[joint];
					m_previousSkinningMatrices[joint] = m_pendingSkinningMatrices[joint * 2];
				}

				const auto bytes = m_pendingSkinningMatrices.size() * sizeof(Matrix4);

				if ( !m_skinningBuffer->writeData({m_pendingSkinningMatrices.data(), slot * m_skinningSlotStride, bytes}) )
				{
					TraceError{TracerTag} << "Unable to write the skinning matrices of frame " << cursor << " !";
				}
			}

			m_lastSkinningSlot = slot;
			m_lastFlushedCursor = cursor;
		}

		return m_skinningDescriptorSets[slot].get();
	}

	bool
	Abstract::bindPerModelSet (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::PipelineLayout & layout, uint32_t setIndex, uint32_t levelOfDetail, const RenderTarget::Abstract & renderTarget) const
	{
		const auto * renderable = this->renderable();
		const auto * geometry = renderable != nullptr ? renderable->geometry(levelOfDetail) : nullptr;
		const Vulkan::DescriptorSet * set = nullptr;

		if ( geometry != nullptr && geometry->isFlagEnabled(Geometry::EnableHeightfieldSurface) )
		{
			const auto cursor = s_skinningFrameCursor.load(std::memory_order_acquire);

			geometry->markSurfaceDrawn(cursor);
			set = geometry->surfaceDescriptorSet();

			if ( set == nullptr )
			{
				if ( geometry->surfaceUpdatedFrame() == cursor )
				{
					this->traceMissingDescriptorSet("PerModel (heightfield surface)", renderTarget);
				}

				return false;
			}
		}
		else
		{
			if ( m_skinningDescriptorSets.empty() )
			{
				this->traceMissingDescriptorSet("PerModel (skinning)", renderTarget);

				return false;
			}

			set = this->flushSkinningMatrices();
		}

		commandBuffer.bind(*set, layout, VK_PIPELINE_BIND_POINT_GRAPHICS, setIndex);

		return true;
	}

	Abstract::Matrix4
	Abstract::worldModelMatrix (const Frame & worldCoordinates, const Vector3 & cameraPosition) const noexcept
	{
		const auto * renderable = this->renderable();

		return placedModelMatrix(renderable, renderable != nullptr && renderable->isFlagEnabled(Renderable::Abstract::IsSprite), worldCoordinates, cameraPosition);
	}

	void
	Abstract::applyLocalTransformation (Matrix4 & matrix, uint32_t readStateIndex) const noexcept
	{
		if ( this->isFlagEnabled(ApplyLocalTransformation) )
		{
			matrix = matrix * m_localMatrices[readStateIndex % 3];
		}

		const auto * renderable = this->renderable();

		if ( renderable == nullptr || renderable->isFlagEnabled(Renderable::Abstract::IsSprite) )
		{
			return;
		}

		if ( const auto scale = renderable->meshScale(); scale != 1.0F )
		{
			matrix = matrix * Matrix4::scaling(Vector3{scale, scale, scale});
		}
	}

	Abstract::Matrix4
	Abstract::drawModelMatrix (const Frame * worldCoordinates, const Vector3 & cameraPosition, uint32_t readStateIndex) const noexcept
	{
		return composeDrawModelMatrix(this->renderable(), this->isFlagEnabled(ApplyLocalTransformation) ? &m_localMatrices[readStateIndex % 3] : nullptr, worldCoordinates, cameraPosition);
	}

	void
	Abstract::stageInstanceTransforms (Scenes::SceneInstanceTransforms & transforms, const Frame * worldCoordinates, const Vector3 & cameraPosition, uint32_t readStateIndex, bool commit)
	{
		this->stageInstanceTransforms(transforms, this->renderable(), worldCoordinates, cameraPosition, readStateIndex, commit);
	}

	void
	Abstract::stageInstanceTransforms (Scenes::SceneInstanceTransforms & transforms, const Renderable::Abstract * renderable, const Frame * worldCoordinates, const Vector3 & cameraPosition, uint32_t readStateIndex, bool commit)
	{
		const auto world = composeDrawModelMatrix(renderable, this->isFlagEnabled(ApplyLocalTransformation) ? &m_localMatrices[readStateIndex % 3] : nullptr, worldCoordinates, cameraPosition);
		const auto & previous = m_hasPreviousWorldMatrix ? m_previousWorldMatrix : world;

		m_transformIndex = static_cast< uint32_t >(transforms.stageEntry(world, previous));
		m_transformsStamp = transforms.frameSerial();

		if ( m_pathPoints != nullptr )
		{
			m_pathPoints->stage(transforms, m_transformIndex, readStateIndex, commit, world);
		}

		if ( commit )
		{
			m_previousWorldMatrix = world;
			m_hasPreviousWorldMatrix = true;
		}
	}

	bool
	Abstract::isDrawnInScene (uint32_t readStateIndex) const noexcept
	{
		return m_pathPoints == nullptr || m_pathPoints->isDrawn(readStateIndex);
	}
}
