#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <vector>

#include "Base/FlagTrait.hpp"
#include "Base/Math/CartesianFrame.hpp"
#include "Base/Math/Matrix.hpp"
#include "Base/StaticVector.hpp"
#include "Graphics/Renderable/ProgramCacheKey.hpp"
#include "Graphics/SkinnedGeometryProcessor.hpp"
#include "Graphics/Types.hpp"
#include "Vulkan/AccelerationStructureBuilder.hpp"
#include "RecordingContexts.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class DeferredDestructor;
	class DescriptorPool;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Device;
	class PipelineLayout;
	class ShaderStorageBufferObject;
}

namespace Ovl::Tessaline
{
	class Program;

	namespace Generator
	{
		struct SceneData;
	}
}

namespace Ovl::Scenes
{
	class SceneInstanceTransforms;
}

namespace Ovl::Graphics
{
	class BindlessTextureManager;
	class Renderer;

	namespace Geometry
	{
		class Interface;
	}

	namespace Material
	{
		class Interface;
	}

	namespace Renderable
	{
		class Abstract;
		class SkeletalDataTrait;
	}

	namespace RenderTarget
	{
		class Abstract;
	}
}

namespace Ovl::Graphics::RenderableInstance
{
	class PathPoints;

	/**
	 * @brief The per-object GPU state of one renderable placed in a scene: the programs it draws with on each render
	 * target, its switches, its local transformations and its skinning data. Unique and Multiple derive from it and
	 * say where the model matrices of a draw come from.
	 * @note Threads. The readiness and recording operations run on the rendering thread, never concurrently for one
	 * instance; updateSkinningMatrices() runs on the logics thread under the skinning mutex. The switches are atomic.
	 * Traces go under "RenderableInstance".
	 */
	class Abstract : public std::enable_shared_from_this< Abstract >, public Base::FlagTrait< uint32_t >
	{
		public:

			static constexpr auto TracerTag{"RenderableInstance"};

			using Matrix4 = Base::Math::Matrix< 4, float >;
			using Vector3 = Base::Math::Vector< 3, float >;
			using Frame = Base::Math::CartesianFrame< float >;
			using TargetPointer = std::shared_ptr< const RenderTarget::Abstract >;
			using ProgramPointer = std::shared_ptr< Tessaline::Program >;
			using RenderPassTypes = Base::StaticVector< RenderPassType, 17 >;

			/* Switches (the flag word). */

			/** @brief Multiple only: its model-matrix buffer holds the current local data. */
			static constexpr uint32_t VideoMemoryUpToDate{0x0001};
			/** @brief The instance failed to get ready; the scene does not retry it. */
			static constexpr uint32_t BrokenState{0x0002};
			/** @brief The instance is lit. */
			static constexpr uint32_t EnableLighting{0x0004};
			static constexpr uint32_t DisableShadowCasting{0x0008};
			static constexpr uint32_t DisableShadowReceiving{0x0010};
			/** @brief The instance is drawn at infinite distance (the view matrix without translation). */
			static constexpr uint32_t UseInfinityView{0x0020};
			/** @brief The instance's pipelines do not test depth. */
			static constexpr uint32_t DisableDepthTest{0x0040};
			/** @brief The instance's pipelines do not write depth. */
			static constexpr uint32_t DisableDepthWrite{0x0080};
			/** @brief The tangent-space debug lines of the instance are drawn. */
			static constexpr uint32_t DisplayTBNSpace{0x0400};
			/** @brief The local transformation multiplies the world matrix. */
			static constexpr uint32_t ApplyLocalTransformation{0x0800};
			/** @brief The scene's light passes reach the instance from every light, its bounds not looked at. */
			static constexpr uint32_t DisableLightCulling{0x1000};
			/** @brief The previous-frame model matrices are kept (the instance vertex buffer also carries them). */
			static constexpr uint32_t KeepPreviousModelMatrices{0x2000};
			/** @brief Used only for baking: left out of shadow maps. */
			static constexpr uint32_t BakeOnly{0x4000};
			static constexpr uint32_t DisableRayTracing{0x8000};
			/** @brief Only the directional lights light the instance (after its ambient pass). */
			static constexpr uint32_t DirectionalLightsOnly{0x10000};

			/** @brief The resolved-program memo's capacity. */
			static constexpr size_t ResolvedProgramCapacity{16};

			/** @brief The bytes of one joint in a skinning slot: the current then the previous matrix. */
			static constexpr uint64_t SkinningJointBytes{128};

			/** @brief One render target the instance is ready for; the target is held by ownership, never by address. */
			struct ReadyTarget
			{
				std::weak_ptr< const RenderTarget::Abstract > renderTarget;
				uint64_t renderPassHandle{0};
				uint32_t generation{0};
				/** @brief The pass types whose programs were readied for the target (passMask()). */
				uint32_t passes{0};
			};

			/** @brief One memo entry: the whole key, the target by ownership and the cache generation it was found in. */
			struct ResolvedProgram
			{
				std::weak_ptr< const RenderTarget::Abstract > renderTarget;
				Renderable::ProgramCacheKey key;
				uint32_t generation{0};
				ProgramPointer program;
			};

			/**
			 * @brief The frame counter of the skinning data: the renderer's count of scene frames, written by the rendering
			 * thread at the start of each scene frame.
			 */
			static std::atomic_uint64_t s_skinningFrameCursor;

			Abstract (const Abstract & copy) = delete;
			Abstract (Abstract && other) = delete;
			Abstract & operator= (const Abstract & copy) = delete;
			Abstract & operator= (Abstract && other) = delete;

			/** @brief Hands the GPU objects to the deferred destructor when one is set, else releases them at once. */
			~Abstract () override;

			/* What the derived instances say. */

			/** @brief The model matrix goes to the shaders per draw (push constants). */
			[[nodiscard]]
			virtual bool useModelUniformBufferObject () const noexcept = 0;

			/** @brief Whether the model matrices come from an instance vertex buffer (instancing). */
			[[nodiscard]]
			virtual bool useModelVertexBufferObject () const noexcept = 0;

			/** @brief Pushes the matrices of a shadow pass. Rendering thread. */
			virtual void pushMatricesForShadowCasting (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * worldCoordinates) const noexcept = 0;

			/** @brief Pushes the matrices of a render pass. Rendering thread. */
			virtual void pushMatricesForRendering (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * worldCoordinates) const noexcept = 0;

			/** @brief The number of objects one draw draws. */
			[[nodiscard]]
			virtual uint32_t instanceCount () const noexcept = 0;

			[[nodiscard]]
			virtual bool isModelMatricesCreated () const noexcept = 0;

			/**
			 * @brief Binds the geometry of one layer at the level of detail (and the model-matrix buffer, in the region of
			 * the frame in flight being recorded). Rendering thread.
			 */
			virtual void bindInstanceModelLayer (const Vulkan::CommandBuffer & commandBuffer, uint32_t layerIndex, uint32_t levelOfDetail, uint32_t frameIndex) const noexcept = 0;

			/** @brief The Vulkan handle of the model-matrix buffer; null without one. */
			[[nodiscard]]
			virtual VkBuffer instanceModelBufferHandle () const noexcept { return VK_NULL_HANDLE; }

			/** @brief The renderable the instance places; null when it has none. */
			[[nodiscard]]
			virtual const Renderable::Abstract * renderable () const noexcept { return m_renderable.get(); }

			/** @brief The renderable's skeletal side, or null. */
			[[nodiscard]]
			const Renderable::SkeletalDataTrait * skeletalData () const noexcept { return m_skeletalData; }

			/** @brief The skeletal side of a renderable; null for a null renderable or one without skeletal data. */
			[[nodiscard]]
			static const Renderable::SkeletalDataTrait * skeletalSide (const Renderable::Abstract * renderable) noexcept;

			/** @brief Sets BrokenState and traces the message as an error with the caller's location. */
			void setBroken (const std::string & message, const std::source_location & location = std::source_location::current()) noexcept;

			/* Readiness (rendering thread). */

			/**
			 * @brief Generates (or finds in the renderable's cache) the program of every pass type and layer for the target,
			 * then records the target with those pass types beside the ones readied before for it. A renderable not ready yet: true, nothing done. A failed generation breaks the
			 * instance with one error and stops at once.
			 */
			bool getReadyForRender (const Tessaline::Generator::SceneData & scene, const TargetPointer & renderTarget, std::span< const RenderPassType > renderPassTypes, Renderer & renderer);

			/**
			 * @brief Whether a record of the target holds its current render pass handle and the renderable's cache generation.
			 * The last positive answer is kept beside the renderable, so that a target asking every frame reads no record.
			 * Rendering thread.
			 */
			[[nodiscard]]
			bool isReadyToRender (const TargetPointer & renderTarget) const noexcept;

			/**
			 * @brief isReadyToRender() with the target's mainRenderPassHandle() already at hand, as a caller asking for many
			 * instances of one target takes it once; requiredPasses (passMask()) must also be among the pass types readied
			 * for the target (0: any). Rendering thread.
			 */
			[[nodiscard]]
			bool isReadyToRender (const TargetPointer & renderTarget, uint64_t mainHandle, uint32_t requiredPasses = 0) const noexcept;

			/** @brief isReadyToRender() with what renderable() answers already at hand as well. Any thread, as the others. */
			[[nodiscard]]
			bool isReadyToRender (const Renderable::Abstract * renderable, const TargetPointer & renderTarget, uint64_t mainHandle, uint32_t requiredPasses) const noexcept;

			/** @brief The bit of each pass type of the list, as the records of the readied pass types hold them. */
			[[nodiscard]]
			static uint32_t
			passMask (std::span< const RenderPassType > renderPassTypes) noexcept
			{
				uint32_t mask = 0;

				for ( const auto type : renderPassTypes )
				{
					mask |= passBit(type);
				}

				return mask;
			}

			/** @brief The bit of one pass type in a passMask(). */
			[[nodiscard]]
			static constexpr uint32_t passBit (RenderPassType renderPassType) noexcept { return 1U << static_cast< uint32_t >(renderPassType); }

			/**
			 * @brief Generates the shadow programs of every layer; with sceneTransforms, also their variants drawing runs
			 * of instances from the scene's instance transforms (none for a cube or cascaded map, nor for instancing).
			 * False on a failed generation (the scene breaks the instance). Rendering thread.
			 */
			bool getReadyForShadowCasting (const TargetPointer & renderTarget, Renderer & renderer, bool sceneTransforms = false);

			/**
			 * @brief Whether every layer's shadow program (and, with sceneTransforms, its run variant where the target has
			 * one) is cached for the target (the target is then recorded). Rendering thread.
			 */
			[[nodiscard]]
			bool isReadyToCastShadows (const TargetPointer & renderTarget, bool sceneTransforms = false) const noexcept;

			/** @brief Whether a target's shadow programs have a run variant for this instance: a plain 2D map, no instancing. */
			[[nodiscard]]
			bool castsShadowRuns (const RenderTarget::Abstract & renderTarget) const noexcept;

			/** @brief Generates the tangent-space display programs; a geometry without tangents or a failed generation refuses the display once. */
			bool getReadyForTBNSpace (const TargetPointer & renderTarget, Renderer & renderer);

			/** @brief The renderable is ready and its level-0 geometry lacks the tangent space. */
			[[nodiscard]]
			bool geometryLacksTangentSpace () const noexcept;

			/** @brief Refuses the tangent-space display once: a warning (or error), then silence. Any thread. */
			void refuseTBNSpace (const std::string & reason, bool asError) noexcept;

			/** @brief Lets the tangent-space display be tried again (whoever switches DisplayTBNSpace on). Any thread. */
			void allowTBNSpace () noexcept { m_tbnSpaceRefused.store(false, std::memory_order_release); }

			/** @brief Generates the multi-draw-indirect program of every layer; false (warning, not broken) on a failure. */
			bool getReadyForMDI (const Tessaline::Generator::SceneData & scene, const TargetPointer & renderTarget, Renderer & renderer);

			/** @brief The multi-draw-indirect program of a layer for the target; null when there is none. */
			[[nodiscard]]
			ProgramPointer resolveMDIProgram (const TargetPointer & renderTarget, uint32_t layerIndex) const;

			/**
			 * @brief The program cache key of one layer's program for a render pass handle. A rendering key uses the bindless
			 * table when the renderer has one (bindlessTable) and the material samples an environment or the instance is lit.
			 */
			[[nodiscard]]
			Renderable::ProgramCacheKey buildProgramCacheKey (Renderable::ProgramType programType, RenderPassType renderPassType, uint64_t renderPassHandle, uint32_t layerIndex, bool isMDI, bool bindlessTable = false, bool sceneTransforms = false) const noexcept;

			/**
			 * @brief The program of the target and key: from the memo when an entry of the same target, full key and cache
			 * generation exists, else from the renderable's cache (then memorised). Null when none.
			 */
			[[nodiscard]]
			ProgramPointer resolveProgram (const TargetPointer & renderTarget, const Renderable::ProgramCacheKey & key) const;

			/** @brief Traces, once per instance, that a sealed pipeline layout declares a set the instance cannot provide. */
			void traceMissingDescriptorSet (const char * setLabel, const RenderTarget::Abstract & renderTarget) const noexcept;

			/* Recording (rendering thread). */

			/**
			 * @brief Records the draw of one layer in a scene pass; nothing when there is no program or a set is missing.
			 * A request naming a range of transforms (a run of instances of this renderable) is drawn only by a program
			 * that places its draws from the scene's instance transforms: false, nothing recorded, for any other (the
			 * caller draws the run's instances one by one). Rendering thread.
			 */
			bool render (const RenderRequest & request, const Vulkan::CommandBuffer & commandBuffer, RenderStateTracker * tracker = nullptr) const;

			/** @brief Records the draw of one layer in a shadow pass; a range of transforms as render() takes it. Rendering thread. */
			bool castShadows (const ShadowRequest & request, const Vulkan::CommandBuffer & commandBuffer, RenderStateTracker * tracker = nullptr) const;

			/** @brief Records the tangent-space display of one layer. */
			void renderTBNSpace (uint32_t readStateIndex, const TargetPointer & renderTarget, uint32_t layerIndex, const Frame * worldCoordinates, const Vulkan::CommandBuffer & commandBuffer) const;

			/** @brief The Vulkan render pass handle of the target's main framebuffer; 0 without one. */
			[[nodiscard]]
			static uint64_t mainRenderPassHandle (const RenderTarget::Abstract & renderTarget) noexcept;

			/** @brief Whether a light pass reads its light's shadow map (the light set with its shadow-map switch). */
			[[nodiscard]]
			static bool passUsesShadowMap (RenderPassType renderPassType) noexcept;

			/* Skinning. */

			/** @brief Makes the skinning resources of a skinned instance once; a failure breaks the instance. */
			bool prepareSkinningResources (Renderer & renderer);

			/** @brief Makes the storage buffer (one slot per frame), the pool and a set per slot, filled with identities. */
			bool createSkinningResources (const std::shared_ptr< Vulkan::Device > & device, const std::shared_ptr< Vulkan::DescriptorSetLayout > & layout, uint32_t jointCount, uint32_t frameCount);

			/**
			 * @brief Hands over the joint matrices of the next frame. False without skinning resources, for an empty list, and
			 * for a list longer than the joint count the resources were made for (refused with an error: it would overflow
			 * a slot). Logics thread.
			 */
			bool updateSkinningMatrices (std::span< const Matrix4 > matrices);

			/** @brief Uploads the pending matrices once per frame cursor; the set of the slot written. Rendering thread. */
			const Vulkan::DescriptorSet * flushSkinningMatrices () const;

			/** @brief Binds the per-model set (heightfield surface or skinning) at the set index; false when it is missing. */
			bool bindPerModelSet (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::PipelineLayout & layout, uint32_t setIndex, uint32_t levelOfDetail, const RenderTarget::Abstract & renderTarget) const;

			/** @brief A skinned renderable whose skinning sets are not made: never ready. */
			[[nodiscard]]
			bool isMissingSkinningResources () const noexcept;

			/** @brief The joint count the skinning resources were made for; 0 without them. */
			[[nodiscard]]
			uint32_t skinningJointCount () const noexcept { return static_cast< uint32_t >(m_skinningSlotSize / SkinningJointBytes); }

			/** @brief The distance between two slots of the skinning buffer, in bytes. */
			[[nodiscard]]
			uint64_t skinningSlotStride () const noexcept { return m_skinningSlotStride; }

			/** @brief The slot written by the last flush. */
			[[nodiscard]]
			uint32_t lastSkinningSlot () const noexcept { return m_lastSkinningSlot; }

			/** @brief The skinning buffer; null without skinning resources. */
			[[nodiscard]]
			const Vulkan::ShaderStorageBufferObject * skinningBuffer () const noexcept { return m_skinningBuffer.get(); }

			/** @brief The skinning slot stride: the slot size aligned up to the storage-buffer offset alignment. */
			[[nodiscard]]
			static uint64_t alignedSkinningSlotStride (uint64_t slotSize, uint64_t alignment) noexcept;

			/* Ray tracing of skinned geometry. */

			/** @brief Why the ray-tracing resources of a skinned geometry are not made. */
			enum class RTSkinnedRefusal : uint8_t
			{
				None,
				/** The instance has no skinning sets for the compute pass to read. */
				NoSkinningResources,
				/** Only triangle lists are traced. */
				NotTriangleList,
				/** The geometry's vertex buffer is missing or not created. */
				NoVertexBuffer,
				/** The vertices do not end with the four influences and their weights after the position and frame vectors. */
				NoInfluences,
				/** The builder cannot build (no ray tracing on the device, or disabled after a failure). */
				BuilderUnavailable
			};

			/** @brief The resources of a skinned geometry in ray tracing, decided before anything is made. */
			struct RTSkinnedGeometryPlan
			{
				RTSkinnedRefusal refusal{RTSkinnedRefusal::None};
				/** @brief The mirror of the posed vertices: as many bytes as the geometry's vertex buffer. */
				uint64_t mirrorBytes{0};
				/** @brief The compute pass's vertex layout; its addresses are filled once the buffers exist. */
				SkinnedGeometryProcessor::PushConstants skinning{};
				/** @brief The structure's geometries over the bind pose (the geometry's own vertex buffer): one per indexed sub-geometry, else one. */
				std::vector< Vulkan::BLASGeometryInput > bindPoseInputs;
			};

			/** @brief The ray-tracing record the skinned-geometry pass reads: its constants and the refit scratch address (aligned to 256). */
			struct RTSkinning
			{
				SkinnedGeometryProcessor::PushConstants pushConstants{};
				uint64_t scratchAddress{0};
			};

			/** @brief A refusal as a sentence (the trace of a refused instance). */
			[[nodiscard]]
			static const char * describe (RTSkinnedRefusal refusal) noexcept;

			/** @brief The plan of the ray-tracing resources of a skinned geometry (no GPU object made); refused for the builder, it still holds what the builder would be given. */
			[[nodiscard]]
			static RTSkinnedGeometryPlan planRTSkinnedGeometry (const Geometry::Interface & geometry, bool hasSkinningResources, bool builderCanBuild);

			/**
			 * @brief Makes the mirror of the posed vertices, the refittable bottom-level structure (built over the bind pose)
			 * and its refit scratch buffer, once. A refused plan is traced once per instance; every failure leaves nothing
			 * made and returns false, so that the caller may try again. Rendering thread (the scene's ray-tracing rebuild).
			 */
			bool createRTSkinnedGeometryResources (Vulkan::AccelerationStructureBuilder & builder, const Geometry::Interface & geometry);

			/** @brief The refittable structure; null before createRTSkinnedGeometryResources() succeeded. */
			[[nodiscard]] const Vulkan::AccelerationStructure * rtSkinnedBLAS () const noexcept { return m_rtSkinnedBLAS.get(); }
			/** @brief The structure's geometries over the mirror (what a refit reads). */
			[[nodiscard]] const std::vector< Vulkan::BLASGeometryInput > & rtGeometryInputs () const noexcept { return m_rtGeometryInputs; }
			[[nodiscard]] const RTSkinning & rtSkinning () const noexcept { return m_rtSkinning; }

			/* Transforms. */

			/** @brief The world matrix of the frame: a camera-facing sprite matrix for sprites, else the frame's model matrix. */
			[[nodiscard]]
			Matrix4 worldModelMatrix (const Frame & worldCoordinates, const Vector3 & cameraPosition) const noexcept;

			/** @brief Multiplies by the local transformation of the read state (when switched on), then by meshScale (not for sprites). */
			void applyLocalTransformation (Matrix4 & matrix, uint32_t readStateIndex) const noexcept;

			/** @brief The local transformation of a read state (indexed modulo 3). */
			void setLocalMatrix (uint32_t readStateIndex, const Matrix4 & matrix) noexcept { m_localMatrices[readStateIndex % 3] = matrix; }

			/**
			 * @brief Stages the world matrix and its previous value in the scene's instance transforms, then the path points
			 * for that entry; with commit, the world matrix becomes the previous one.
			 */
			void stageInstanceTransforms (Scenes::SceneInstanceTransforms & transforms, const Frame * worldCoordinates, const Vector3 & cameraPosition, uint32_t readStateIndex, bool commit);

			/** @brief stageInstanceTransforms() with what renderable() answers already at hand (a population asks it once per instance). */
			void stageInstanceTransforms (Scenes::SceneInstanceTransforms & transforms, const Renderable::Abstract * renderable, const Frame * worldCoordinates, const Vector3 & cameraPosition, uint32_t readStateIndex, bool commit);

			/** @brief The path points staged with the transforms; null for an instance that draws no path. */
			[[nodiscard]]
			const std::shared_ptr< PathPoints > & pathPoints () const noexcept { return m_pathPoints; }

			/** @brief Shares the path points of the path component (null removes them). Before the instance is drawn. */
			void setPathPoints (std::shared_ptr< PathPoints > pathPoints) noexcept { m_pathPoints = std::move(pathPoints); }

			/** @brief Whether the scene draws the instance for the read state: always without path points, else when its path is drawn. */
			[[nodiscard]]
			bool isDrawnInScene (uint32_t readStateIndex) const noexcept;

			/** @brief The model matrix of a draw: the world matrix of the coordinates (identity without), then the local transformation. */
			[[nodiscard]]
			Matrix4 drawModelMatrix (const Frame * worldCoordinates, const Vector3 & cameraPosition, uint32_t readStateIndex) const noexcept;

			/* Members read by the scene. */

			[[nodiscard]] uint32_t transformIndex () const noexcept { return m_transformIndex; }
			[[nodiscard]] uint64_t transformsStamp () const noexcept { return m_transformsStamp; }
			/** @brief The time animated materials show, in milliseconds: set by the logics cycle, read by the rendering
			 * thread's draws (any thread; a draw takes whichever time it meets). */
			[[nodiscard]] uint32_t animationTime () const noexcept { return m_animationTime.load(std::memory_order_relaxed); }
			void setAnimationTime (uint32_t milliseconds) noexcept { m_animationTime.store(milliseconds, std::memory_order_relaxed); }
			/** @brief The distance from the viewer beyond which the instance casts no shadow, in metres; 0 for none. */
			[[nodiscard]] float shadowCastingDistance () const noexcept { return m_shadowCastingDistance; }
			/** @brief Stores the distance clamped below at 0 (a negative zero or NaN as 0). */
			void setShadowCastingDistance (float distance) noexcept { m_shadowCastingDistance = notBelowZero(distance); }
			/** @brief How many levels of detail coarser than the selected one the shadow is drawn. */
			[[nodiscard]] uint32_t shadowLevelOfDetailBias () const noexcept { return m_shadowLevelOfDetailBias; }
			void setShadowLevelOfDetailBias (uint32_t bias) noexcept { m_shadowLevelOfDetailBias = bias; }
			/** @brief The distances from the camera within which the instance is drawn, in metres; a far one of 0 is no limit. */
			[[nodiscard]] float drawNearDistance () const noexcept { return m_drawNearDistance; }
			[[nodiscard]] float drawFarDistance () const noexcept { return m_drawFarDistance; }
			/** @brief Stores both distances, each clamped below at 0 (a negative zero or NaN as 0). */
			void setDrawDistances (float near, float far) noexcept { m_drawNearDistance = notBelowZero(near); m_drawFarDistance = notBelowZero(far); }
			[[nodiscard]] const std::vector< ReadyTarget > & readyTargets () const noexcept { return m_readyTargets; }
			[[nodiscard]] size_t resolvedProgramCount () const noexcept { return m_resolvedPrograms.size(); }
			[[nodiscard]] bool isTBNSpaceRefused () const noexcept { return m_tbnSpaceRefused.load(std::memory_order_acquire); }
			[[nodiscard]] Vulkan::DeferredDestructor * deferredDestructor () const noexcept { return m_deferredDestructor; }

		protected:

			/** @brief An instance of the renderable with the initial switches. */
			Abstract (std::shared_ptr< const Renderable::Abstract > renderable, uint32_t flags) noexcept;

			/** @brief An instance without renderable (the doubles of the tests, which answer renderable() themselves). */
			explicit Abstract (uint32_t flags = 0) noexcept;

			/** @brief The renderable as shared. */
			[[nodiscard]]
			const std::shared_ptr< const Renderable::Abstract > & renderableShared () const noexcept { return m_renderable; }

			/** @brief The layer material's current frame (its frame at animationTime when animated, else 0), as a float. */
			[[nodiscard]]
			float materialFrame (uint32_t layerIndex) const noexcept;

			void setDeferredDestructor (Vulkan::DeferredDestructor * deferredDestructor) noexcept { m_deferredDestructor = deferredDestructor; }

		private:

			/** @brief A distance of 0 or more: the value when above 0, else 0 (a negative zero and NaN included). */
			[[nodiscard]]
			static float notBelowZero (float distance) noexcept { return distance > 0.0F ? distance : 0.0F; }

			/** @brief The render pass handle of a layer's rendering program: the post-processing one for a grab-pass layer. */
			[[nodiscard]]
			uint64_t layerRenderPassHandle (const RenderTarget::Abstract & renderTarget, uint32_t layerIndex) const noexcept;

			/** @brief Writes (or refreshes in place) the target's record; drops the records of destroyed targets. */
			static void recordTarget (std::vector< ReadyTarget > & records, const TargetPointer & renderTarget, uint64_t renderPassHandle, uint32_t generation, uint32_t passes = 0);

			/** @brief Empties the memo of isReadyToRender(): the records are about to change. */
			void
			forgetReadiness () const noexcept
			{
				m_readyMemoTarget.reset();
				m_readyMemoRenderable = nullptr;
			}

			/** @brief Whether the records hold the target with that handle and generation. */
			[[nodiscard]]
			static bool hasRecord (const std::vector< ReadyTarget > & records, const TargetPointer & renderTarget, uint64_t renderPassHandle, uint32_t generation) noexcept;

			/** @brief Drops the ray-tracing objects of a failed creation (none was used by a frame yet). */
			void releaseRTSkinnedGeometryResources () noexcept;

			/** @brief Steps 2-4 of the tangent-space readiness. */
			bool prepareTBNSpacePrograms (const TargetPointer & renderTarget, Renderer & renderer);

			/** @brief The multi-line error of a failed rendering generation. */
			void traceGenerationFailure (const RenderTarget::Abstract & renderTarget, RenderPassType renderPassType, uint32_t layerIndex) const;

			/** @brief Binds what places a draw, shared by scene and shadow draws: the view, the instance transforms and the per-model set; false when one is missing. */
			bool bindPlacementSets (const Vulkan::CommandBuffer & commandBuffer, const Tessaline::Program & program, const RenderTarget::Abstract & target, const Vulkan::DescriptorSet * instanceTransformsSet, uint32_t levelOfDetail, RenderStateTracker * tracker) const;

			/** @brief The binding steps of a scene draw: the placement sets, the light, the material and the bindless table; false when a set is missing (the draw is skipped). */
			bool bindRenderingSets (const RenderRequest & request, const Tessaline::Program & program, const RenderPassContext & context, RenderStateTracker * tracker) const;

			/** @brief The binding steps of a shadow draw (view, instance transforms, per model, material). */
			bool bindShadowSets (const ShadowRequest & request, const Tessaline::Program & program, const RenderPassContext & context, RenderStateTracker * tracker) const;

			/** @brief Binds a set at the program's index of its kind when it differs from the tracker's; false (traced) for a missing set. */
			bool bindSet (const Vulkan::CommandBuffer & commandBuffer, const Tessaline::Program & program, uint8_t setType, const Vulkan::DescriptorSet * set, const char * label, const RenderTarget::Abstract & renderTarget, VkDescriptorSet * trackedSet, const int64_t * dynamicOffset, int32_t * trackedOffset) const;

			/** @brief The draw of a scene pass once everything is bound. */
			void drawRenderedGeometry (const Geometry::Interface & geometry, const Tessaline::Program & program, const RenderTarget::Abstract & renderTarget, const RenderPassContext & context, const PushConstantContext & pushContext, TransformRange instances, uint32_t layerIndex) const;

			/** @brief The draw of a shadow pass once everything is bound. */
			void drawShadowCaster (const Geometry::Interface * geometry, const Tessaline::Program & program, const RenderTarget::Abstract & renderTarget, const RenderPassContext & context, const PushConstantContext & pushContext, TransformRange instances, const Vector3 & viewPosition, uint32_t cascadeIndex, uint32_t layerIndex) const;

			/**
			 * @brief The instances one draw places: the request's range of transforms, else this instance's own entry and
			 * count; nothing when a range is asked of a program that does not read the transforms per instance.
			 */
			[[nodiscard]]
			std::optional< TransformRange > drawnInstances (TransformRange requested, const Tessaline::Program & program, const PushConstantContext & pushContext) const noexcept;

			/** @brief The push context of a program for a layer. */
			[[nodiscard]]
			static PushConstantContext makePushContext (const Tessaline::Program & program, uint32_t layerIndex, bool allowInstanceTransforms) noexcept;

			/** @brief The sub-geometry of a geometry that holds animation frames: the material's current frame. */
			[[nodiscard]]
			uint32_t animatedSubGeometry (uint32_t layerIndex) const noexcept;

			/** @brief Hands a GPU object to the deferred destructor, or releases it now. */
			template< typename object_t >
			void retire (std::unique_ptr< object_t > & object) noexcept;

			std::shared_ptr< const Renderable::Abstract > m_renderable;
			/* What a population reads of every instance in view, beside the renderable and the flags: the draw range,
			 * the transform staging and the readiness memo fill the first lines of the object, so that the visit of an
			 * instance waits on them together rather than on lines spread over the whole object. */
			float m_drawNearDistance{0.0F};
			float m_drawFarDistance{0.0F};
			uint32_t m_transformIndex{0};
			bool m_hasPreviousWorldMatrix{false};
			uint64_t m_transformsStamp{0};
			std::shared_ptr< PathPoints > m_pathPoints;
			/* The last target isReadyToRender() found a record of, with what the record held; emptied whenever a record
			 * changes. Kept here, next to the renderable, since every population asks it of every instance in view. */
			mutable std::weak_ptr< const RenderTarget::Abstract > m_readyMemoTarget;
			mutable const Renderable::Abstract * m_readyMemoRenderable{nullptr};
			mutable uint64_t m_readyMemoRenderPassHandle{0};
			mutable uint32_t m_readyMemoGeneration{0};
			mutable uint32_t m_readyMemoPasses{0};
			Matrix4 m_previousWorldMatrix{};
			const Renderable::SkeletalDataTrait * m_skeletalData{nullptr};
			std::array< Matrix4, 3 > m_localMatrices{};
			mutable Base::StaticVector< ResolvedProgram, ResolvedProgramCapacity > m_resolvedPrograms;
			mutable size_t m_nextMemoReplacement{0};
			mutable std::vector< ReadyTarget > m_readyTargets;
			mutable std::vector< ReadyTarget > m_shadowReadyTargets;
			/** @brief The targets whose shadow run variants are ready too. */
			mutable std::vector< ReadyTarget > m_shadowRunReadyTargets;
			std::atomic< uint32_t > m_animationTime{0};
			float m_shadowCastingDistance{0.0F};
			uint32_t m_shadowLevelOfDetailBias{0};
			/* Skinning. */
			std::unique_ptr< Vulkan::ShaderStorageBufferObject > m_skinningBuffer;
			mutable std::vector< Matrix4 > m_previousSkinningMatrices;
			mutable std::vector< Matrix4 > m_pendingSkinningMatrices;
			std::shared_ptr< Vulkan::DescriptorPool > m_skinningDescriptorPool;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_skinningDescriptorSets;
			mutable std::mutex m_skinningMutex;
			mutable uint64_t m_lastFlushedCursor{~uint64_t{0}};
			uint64_t m_skinningSlotStride{0};
			uint64_t m_skinningSlotSize{0};
			mutable uint32_t m_lastSkinningSlot{0};
			Vulkan::DeferredDestructor * m_deferredDestructor{nullptr};
			/* Ray tracing. */
			std::unique_ptr< Vulkan::Buffer > m_rtSkinnedVertexBuffer;
			std::unique_ptr< Vulkan::Buffer > m_rtRefitScratchBuffer;
			std::unique_ptr< Vulkan::AccelerationStructure > m_rtSkinnedBLAS;
			std::vector< Vulkan::BLASGeometryInput > m_rtGeometryInputs;
			RTSkinning m_rtSkinning{};
			bool m_rtRefusalTraced{false};
			mutable bool m_missingSetTraced{false};
			std::atomic_bool m_tbnSpaceRefused{false};
	};
}
