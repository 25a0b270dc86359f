#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Abstract.hpp"
#include "Tessaline/LightGenerator.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Scenes
{
	class LightSet;
	class SceneInstanceTransforms;
}

namespace Ovl::Tessaline
{
	class AbstractVertexStage;
	class FragmentShader;
}

namespace Ovl::Tessaline::Generator
{
	/**
	 * @brief The program that draws one layer of a renderable instance into a render target for one pass: the simple
	 * pass, the ambient pass or one light pass. It chooses the descriptor sets, builds the vertex stage, lets the layer's
	 * material and the light generator write their parts, writes the fragment outputs the target's render pass has
	 * attachments for (the colour, then normals, material properties, albedo, velocity and reactive mask) and sets the
	 * pipeline states.
	 * @note One generator serves one request on the thread that generates it. Failures are Error traces under
	 * "SceneRendering" (or of the part that failed) and a false result up to generateShaderProgram().
	 */
	/** @brief What a scene program reads of the instance's scene: its lights and its instance transforms (both null without a scene). */
	struct SceneData
	{
		const Scenes::LightSet * lightSet{nullptr};
		const Scenes::SceneInstanceTransforms * instanceTransforms{nullptr};

		[[nodiscard]]
		bool exists () const noexcept { return lightSet != nullptr; }
	};

	class SceneRendering final : public Abstract
	{
		public:

			static constexpr auto TracerTag{"SceneRendering"};

			/** @brief The class identifier (the first field of the program cache key). */
			static constexpr auto ClassId{"SceneRendering"};

			/** @brief The setting that shows one lane in the colour output: 0 off, 1 and 2 the red and green material properties, 3 the normals. */
			static constexpr auto DebugMaterialPropertiesLaneKey{"Core/Graphics/DebugMaterialPropertiesLane"};
			static constexpr uint32_t DefaultDebugMaterialPropertiesLane{0};

			/** @brief The colour variable the lighting accumulates into. */
			static constexpr auto FragmentColorVariable{"fragmentColor"};

			/* The fragment outputs, at their locations 0 to 5. */
			static constexpr auto OutputFragment{"svOutputFragment"};
			static constexpr auto OutputNormal{"svOutputNormal"};
			static constexpr auto OutputMaterialProperties{"svOutputMaterialProperties"};
			static constexpr auto OutputAlbedo{"svOutputAlbedo"};
			static constexpr auto OutputVelocity{"svOutputVelocity"};
			static constexpr auto OutputReactive{"svOutputReactive"};

			/**
			 * @param name The program name (stage names are derived from it).
			 * @param renderTarget The target drawn into; its framebuffer's first subpass gives the lanes.
			 * @param renderableInstance The instance drawn; it must have a renderable.
			 * @param layerIndex The layer of the renderable (its material).
			 * @param scene What the program reads of the instance's scene (empty: no lighting, no instance transforms, no light set).
			 * @param renderPassType The pass drawn.
			 * @param settings Read for the debug lane and the shadow-mapping settings of the light generator.
			 * @param bindlessTable Whether the renderer's bindless texture table exists (it needs the descriptor-indexing
			 * features): without it, the environment-cubemap terms are left out (traced once per process) and the
			 * colour-projection light passes are refused at generation.
			 */
			SceneRendering (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, std::shared_ptr< const Graphics::RenderableInstance::Abstract > renderableInstance, uint32_t layerIndex, const SceneData & scene, Graphics::RenderPassType renderPassType, Settings & settings, bool bindlessTable);

			[[nodiscard]]
			Base::ExactKey computeProgramCacheKey () const override;

			[[nodiscard]]
			const char * generatorClassId () const noexcept override { return ClassId; }

			[[nodiscard]]
			Graphics::RenderPassType renderPassType () const noexcept { return m_renderPassType; }

			[[nodiscard]]
			const LightGenerator & lightGenerator () const noexcept { return m_lightGenerator; }

			/* The lanes the target's render pass has attachments for (fixed by the constructor). */
			[[nodiscard]] bool hasNormalLane () const noexcept { return m_normalLane; }
			[[nodiscard]] bool hasMaterialPropertiesLane () const noexcept { return m_materialPropertiesLane; }
			[[nodiscard]] bool hasAlbedoLane () const noexcept { return m_albedoLane; }
			[[nodiscard]] bool hasVelocityLane () const noexcept { return m_velocityLane; }
			[[nodiscard]] bool hasReactiveLane () const noexcept { return m_reactiveLane; }

			[[nodiscard]]
			uint32_t debugMaterialPropertiesLane () const noexcept { return m_debugLane; }

			/** @brief Whether the pass is a colour-projection light pass (it reads its projected texture through the bindless table). */
			[[nodiscard]]
			static bool isColorProjectionPass (Graphics::RenderPassType renderPassType) noexcept;

			/** @brief Whether the pass is one of the light passes (directional to line). */
			[[nodiscard]]
			static bool isLightPass (Graphics::RenderPassType renderPassType) noexcept;

			/**
			 * @brief The instance matrices come from the scene's instance-transform buffers: not MDI, not a cube map, not
			 * instancing without a velocity lane, and a scene that holds those buffers.
			 */
			[[nodiscard]]
			bool useInstanceTransformsSet () const noexcept;

			/**
			 * @brief The light generator writes the pass's lighting: an ambient or light pass, a lit scene, a lit
			 * instance and a material, if any, that is not unlit. The simple pass is never lit (the light generator
			 * lights the ambient and light passes only).
			 */
			[[nodiscard]]
			bool isLightingRequested () const noexcept;

			/** @brief A complex material, a light pass, or a lit ambient pass: the vertex stage takes the advanced matrices. */
			[[nodiscard]]
			bool isAdvancedRendering () const noexcept;

		private:

			void prepareUniformSets (SetIndexes & setIndexes) override;

			bool onGenerateShadersCode (Program & program) override;

			bool onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & setIndexes, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges) override;

			bool onGraphicsPipelineConfiguration (const Program & program, Vulkan::GraphicsPipeline & pipeline) override;

			bool generateVertexShader (Program & program);

			/** @brief The task and mesh stages of a mesh-shading surface, on a device that draws with mesh shaders. */
			bool generateMeshShadingStages (Program & program);

			/** @brief The declarations and code every per-vertex stage gets: surface, matrices, skinning, material and light parts. */
			bool configurePerVertexStage (Program & program, AbstractVertexStage & stage);

			bool generateFragmentShader (Program & program);

			/** @brief The outputs of a lit pass, from the light generator's expressions. */
			bool writeLitOutputs (FragmentShader & fragmentShader);

			/** @brief The outputs of an unlit material. */
			void writeUnlitOutputs (FragmentShader & fragmentShader, const Graphics::Material::Interface & material) const;

			/** @brief The outputs of a layer without a material: magenta and the neutral lanes. */
			void writeNoMaterialOutputs (FragmentShader & fragmentShader) const;

			/** @brief The velocity output: the difference of the two normalised-device positions, or zero without them. */
			void writeVelocityOutput (FragmentShader & fragmentShader, bool synthesised) const;

			/** @brief Whether the level-0 geometry carries these geometry flags. */
			[[nodiscard]]
			bool geometryHas (uint32_t flags) const noexcept;

			[[nodiscard]]
			bool isCubemapTarget () const noexcept;

			/** @brief Whether a renderable is bent by the wind. */
			[[nodiscard]]
			bool isBentByWind () const noexcept;

			Graphics::RenderPassType m_renderPassType;
			LightGenerator m_lightGenerator;
			SceneData m_scene;
			bool m_normalLane{false};
			bool m_materialPropertiesLane{false};
			bool m_albedoLane{false};
			bool m_velocityLane{false};
			bool m_reactiveLane{false};
			bool m_velocitySynthesised{false};
			bool m_vertexSurfaceDeclared{false};
			bool m_reactiveOutputDeclared{false};
			uint32_t m_debugLane{DefaultDebugMaterialPropertiesLane};
	};
}
