#pragma once

#include <memory>
#include <string>

#include "Abstract.hpp"

namespace Ovl::Tessaline
{
	class AbstractVertexStage;
}

namespace Ovl::Tessaline::Generator
{
	/**
	 * @brief The depth-only program of one layer of a renderable instance drawn into a shadow map, a shadow cubemap, a
	 * cascaded shadow map or the selection depth target. The vertex stage moves the vertices as the scene programs do
	 * (instancing, sprites, skinning, wind, heightfield and ocean surfaces, pulled vertices); a mesh-shading surface takes
	 * task and mesh stages. There is no colour output; a fragment stage exists only for a cubemap, which stores the
	 * distance to the light over the far distance, and for a material whose shadows are alpha-tested.
	 * @note Depth clamp and a depth bias (constant 3.0, clamp 0.07, slope 3.5), except into the selection depth target;
	 * no culling; viewport and scissor dynamic. One request on one thread; see Abstract for the failure convention.
	 */
	class ShadowCasting final : public Abstract
	{
		public:

			static constexpr auto TracerTag{"ShadowCasting"};

			/** @brief The class identifier (the first field of the program cache key). */
			static constexpr auto ClassId{"ShadowCasting"};

			/** @brief The depth bias of the shadow maps: constant factor, clamp and slope factor. */
			static constexpr float DepthBiasConstantFactor{3.0F};
			static constexpr float DepthBiasClamp{0.07F};
			static constexpr float DepthBiasSlopeFactor{3.5F};

			/**
			 * @param name The program name ("ShadowCasting" for the instances).
			 * @param renderTarget The depth-only target the layer is cast into.
			 * @param renderableInstance The instance drawn.
			 * @param layerIndex The layer of the instance's renderable.
			 * @param sceneTransforms The run variant: each instance of a draw placed by its entry of the scene's instance
			 * transforms (gl_InstanceIndex) instead of a pushed model matrix; for a plain 2D map without instancing only.
			 */
			ShadowCasting (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, std::shared_ptr< const Graphics::RenderableInstance::Abstract > renderableInstance, uint32_t layerIndex, bool sceneTransforms = false);

			/**
			 * @brief The class identifier, the render pass, the target's kind, the renderable's name and surface switches,
			 * the layer, the flags and, for alpha-tested shadows, the material's layout hash and flags.
			 */
			[[nodiscard]]
			Base::ExactKey computeProgramCacheKey () const override;

			[[nodiscard]]
			const char * generatorClassId () const noexcept override { return ClassId; }

			/** @brief Whether the layer's material exists and asks for alpha-tested shadows. */
			[[nodiscard]]
			bool needsAlphaTestedShadows () const noexcept;

			/** @brief Whether the level-0 geometry exists without a vertex buffer: its vertices are pulled. */
			[[nodiscard]]
			bool isPulledVertexGeometry () const noexcept;

		private:

			void prepareUniformSets (SetIndexes & setIndexes) override;

			bool onGenerateShadersCode (Program & program) override;

			bool onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & setIndexes, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges) override;

			bool onGraphicsPipelineConfiguration (const Program & program, Vulkan::GraphicsPipeline & pipeline) override;

			/** @brief Whether the layer is drawn as a mesh-shading surface: mesh shading available, such a geometry, a material. */
			[[nodiscard]]
			bool usesMeshShading () const noexcept;

			/** @brief Whether the renderable is bent by the vegetation wind. */
			[[nodiscard]]
			bool isBentByWind () const noexcept;

			/** @brief Whether the target is a cubemap or a cascaded shadow map. */
			[[nodiscard]]
			bool isLayeredTarget () const noexcept;

			bool generateVertexShader (Program & program);

			bool generateMeshShadingStages (Program & program);

			bool generateFragmentShader (Program & program);

			/** @brief The positions the stage must hand on: always "gl_Position", and "svPositionViewSpace" for a cubemap. */
			bool requestPositions (AbstractVertexStage & stage) const;

			bool m_sceneTransforms{false};
	};
}
