#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Tessaline/AbstractShader.hpp"
#include "Tessaline/Declaration/Blocks.hpp"
#include "Tessaline/Generator/Abstract.hpp"

namespace Ovl::Tests
{
	/**
	 * @brief A program generator that only hands out locations and the descriptor set order, for stages the tests
	 * generate themselves (the program road of the base is not taken).
	 */
	class FakeGenerator final : public Tessaline::Generator::Abstract
	{
		public:

			/** @brief The set order of the scene generators: view, instance transforms, model, model layer. */
			FakeGenerator () : FakeGenerator{{Tessaline::SetType::PerView, Tessaline::SetType::PerSceneTransforms, Tessaline::SetType::PerModel, Tessaline::SetType::PerModelLayer}} { }

			/** @brief The given set order under the given class identifier, optionally for a renderable instance (layer 0) and into a target. */
			explicit FakeGenerator (const std::vector< Tessaline::SetType > & sets, const char * classId = "TestGenerator", std::shared_ptr< const Graphics::RenderableInstance::Abstract > instance = nullptr, std::shared_ptr< const Graphics::RenderTarget::Abstract > target = nullptr)
				: Abstract{classId, std::move(target), std::move(instance), 0}, m_classId{classId}
			{
				for ( const auto type : sets )
				{
					this->setIndexes().enableSet(type);
				}
			}

			[[nodiscard]]
			const char * generatorClassId () const noexcept override { return m_classId; }

			[[nodiscard]]
			Base::ExactKey
			computeProgramCacheKey () const override
			{
				Base::ExactKey key;
				key.appendText(m_classId);

				return key;
			}

		private:

			void prepareUniformSets (Tessaline::SetIndexes & /*setIndexes*/) override { }
			bool onGenerateShadersCode (Tessaline::Program & /*program*/) override { return false; }
			bool onCreateDataLayouts (Graphics::Renderer & /*renderer*/, const Tessaline::SetIndexes & /*setIndexes*/, SetLayouts & /*setLayouts*/, PushConstantRanges & /*pushConstantRanges*/) override { return false; }
			bool onGraphicsPipelineConfiguration (const Tessaline::Program & /*program*/, Vulkan::GraphicsPipeline & /*pipeline*/) override { return false; }

			const char * m_classId;
	};

	/**
	 * @brief Declares in a stage the blocks the scene generators declare and the vertex stage reads: the matrices
	 * push constants, the view block (with one entry per cube face), the instance transforms, the skinning matrices
	 * and a material block with the imposter, beam and path parameters.
	 */
	inline void
	declareSceneBlocks (Tessaline::AbstractShader & stage, const Tessaline::Generator::Abstract & generator, const std::set< std::string > * pushConstants = nullptr)
	{
		using namespace Tessaline::Declaration;
		using Tessaline::SetType;

		const auto & sets = generator.setIndexes();

		/* The push constants: all of them, or only the given ones (a device takes a few hundred bytes at most). */
		PushConstantBlock matrices{"Matrices", "pcMatrices"};

		for ( const auto & [type, name] : std::vector< std::pair< VariableType, const char * > >{
			{VariableType::Mat4, "modelMatrix"}, {VariableType::Mat4, "viewMatrix"}, {VariableType::Mat4, "viewProjectionMatrix"},
			{VariableType::Mat4, "modelViewProjectionMatrix"}, {VariableType::Vec2, "projectionJitter"}, {VariableType::UInt, "cascadeIndex"},
			{VariableType::UInt, "perDrawAddrLo"}, {VariableType::UInt, "perDrawAddrHi"}, {VariableType::Vec4, "heightfieldNode"},
			{VariableType::Vec4, "heightfieldCamera"}} )
		{
			if ( pushConstants == nullptr || pushConstants->contains(name) )
			{
				matrices.addMember(type, name);
			}
		}

		if ( matrices.members().empty() )
		{
			matrices.addMember(VariableType::Float, "unused");
		}

		/* Past the 128 bytes every device offers, the same members go to a uniform block of the same instance name. */
		if ( pushConstants != nullptr && matrices.bytes() > 128 )
		{
			UniformBlock spilled{sets.set(SetType::PerView), 5, MemoryLayout::Std140, "Matrices", "pcMatrices"};

			for ( const auto & member : matrices.members() )
			{
				spilled.addMember(member.type(), member.name());
			}

			stage.declare(spilled);
		}
		else
		{
			stage.declare(matrices);
		}

		/* Either way the members read as pcMatrices, the model matrix through the engine's accessor. */
		Tessaline::Generator::Abstract::declarePushedModelMatrix(stage, matrices);

		Structure viewInstance{"ViewInstance", "instance"};
		viewInstance.addMember(VariableType::Mat4, "viewMatrix");

		UniformBlock view{sets.set(SetType::PerView), 0, MemoryLayout::Std140, "View", "ubView"};
		view.addMember(VariableType::Mat4, "projectionMatrix");
		view.addMember(VariableType::Mat4, "viewMatrix");
		view.addMember(VariableType::Vec4, "positionWorldSpace");
		view.addMember(VariableType::Vec4, "viewProperties");
		view.addArrayMember(VariableType::Mat4, "cascadeViewProjectionMatrices", 4);
		view.addArrayMember(viewInstance, "instance", 6);
		view.addMember(VariableType::Vec4, "ambientLightColor");
		view.addMember(VariableType::Float, "ambientLightIntensity");
		view.addMember(VariableType::Float, "environmentLuminance");
		view.addMember(VariableType::Float, "iblDiffuseWeight");
		view.addMember(VariableType::Float, "preExposure");
		view.addMember(VariableType::UInt, "iblSlotBase");
		stage.declare(view);

		generator.declareInstanceTransformsBlock(stage);

		ShaderStorageBlock skinning{sets.set(SetType::PerModel), 0, MemoryLayout::Std430, "SkinningMatrices", "ubSkinningMatrices", BufferAccess::ReadOnly};
		skinning.addMember(VariableType::Mat4, "bones[]");
		stage.declare(skinning);

		UniformBlock material{sets.set(SetType::PerModelLayer), 0, MemoryLayout::Std140, "Material", "ubMaterial"};
		material.addMember(VariableType::Vec4, "imposterBounds");
		material.addMember(VariableType::Vec4, "imposterGrid");
		material.addMember(VariableType::Vec4, "beamShape");
		material.addMember(VariableType::Vec4, "beamMotion");
		material.addMember(VariableType::Vec4, "pathStyle");
		material.addMember(VariableType::Vec4, "pathPlacement");
		stage.declare(material);
	}

	/** @brief Declares a heightfield surface (terrain) or an ocean surface as the scene generator would, for compilation. */
	inline void
	declareSurface (Tessaline::AbstractShader & stage, const Tessaline::Generator::Abstract & generator, bool ocean)
	{
		using namespace Tessaline::Declaration;

		const auto set = generator.setIndexes().set(Tessaline::SetType::PerModel);

		UniformBlock surface{set, 1, MemoryLayout::Std140, ocean ? "OceanSurface" : "HeightfieldSurface", ocean ? "ocSurface" : "hfSurface"};
		surface.addMember(VariableType::Vec4, "grid");
		surface.addMember(VariableType::Vec4, "level");
		surface.addMember(VariableType::Vec4, "textureCoordinates");
		surface.addArrayMember(VariableType::Vec4, "levelsOfDetail", 8);
		stage.declare(surface);
		stage.declare(Sampler{set, 2, "sampler2DArray", ocean ? "ocDisplacement" : "hfHeights"});
		stage.declare(Sampler{set, 3, "sampler2DArray", ocean ? "ocSlopes" : "hfNormals"});

		if ( ocean )
		{
			for ( const char * name : {"ocDisplacementAt", "ocPreviousDisplacementAt", "ocNormalAt"} )
			{
				Function function{name, "vec3"};
				function.addInParameter("vec2", "xz");
				function.addInParameter("float", "spacing");
				function.addInstruction(std::string{"\treturn texture(ocDisplacement, vec3(xz * spacing, 0.0)).xyz;\n"});
				stage.declare(function);
			}

			return;
		}

		Function height{"hfHeight", "float"};
		height.addInParameter("vec2", "xz");
		height.addInParameter("int", "level");
		height.addInstruction("\treturn texture(hfHeights, vec3(xz, float(level))).r;\n");
		stage.declare(height);

		Function normal{"hfNormalAt", "vec3"};
		normal.addInParameter("vec2", "xz");
		normal.addInParameter("int", "level");
		normal.addInstruction("\treturn texture(hfNormals, vec3(xz, float(level))).xyz;\n");
		stage.declare(normal);
	}
}
