/*
 * Builds the GLSL text of the lighting part of a scene program, one render pass per generator. The
 * constructor fixes the shadow settings, and the material's surface declarations are then read by
 * the two stage methods. Both turn the pass type into a light type with options through
 * lightPassConfiguration(), and both declare the block made by passUniformBlock(), so the vertex
 * and fragment stages agree on its layout. The vertex stage hands its results over in the svLight
 * block and in synthesized variables. The ambient pass takes a branch of its own in each stage
 * method and uses no light block.
 */
#include "LightGenerator.hpp"

#include <algorithm>
#include <atomic>

#include "AbstractVertexStage.hpp"
#include "CodeGeneratorInterface.hpp"
#include "FragmentShader.hpp"
#include "Generator/Abstract.hpp"
#include "Keys.hpp"
#include "LightGeneratorText.hpp"
#include "Names.hpp"
#include "SetIndexes.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"

namespace Ovl::Tessaline
{
	using namespace Declaration;
	using Graphics::LightType;
	using Graphics::RenderPassType;
	using Keys::ShaderVariable::NormalViewSpace;
	using Keys::ShaderVariable::NormalWorldSpace;
	using Keys::ShaderVariable::PositionViewSpace;
	using Keys::ShaderVariable::PositionWorldSpace;
	using Keys::ShaderVariable::ViewTBNMatrix;

	PCFMethod
	stringToPCFMethod (std::string_view text) noexcept
	{
		if ( text == "Performance" )
		{
			return PCFMethod::Performance;
		}

		if ( text == "Quality" )
		{
			return PCFMethod::Quality;
		}

		if ( text == "Ultra" )
		{
			return PCFMethod::Ultra;
		}

		// Unknown text, the empty string and other spellings such as "quality" all end here, so a
		// mistyped setting still yields a usable method.
		return PCFMethod::Balanced;
	}

	std::string
	LightUB (const char * member)
	{
		return std::string{"ubLight."} + member;
	}

	// A null colour name becomes an empty string, because building a std::string from a null
	// pointer is undefined behaviour. The ambient branch of generateFragmentShaderCode() tests for
	// that empty name later.
	LightGenerator::LightGenerator (Settings & settings, RenderPassType renderPassType, const char * fragmentColorName)
		: m_renderPassType{renderPassType}, m_fragmentColorName{fragmentColorName != nullptr ? fragmentColorName : ""}
	{
		/* The sample count sizes loops the generator writes out ((2N+1)² to (2N+1)³ lookups per fragment). */
		m_pcfSampleCount = settings.getOrSetDefault< uint32_t >(PCFSamplesKey, DefaultGraphicsShadowMappingPCFSamples);

		if ( m_pcfSampleCount > MaxPCFSamples )
		{
			/* A generator is made for every program: the same stored count is reported once, a new one again. */
			static std::atomic< uint32_t > s_lastClampedCount{0};

			// The exchange stores the new count and returns the previous one in a single step, so
			// two threads clamping the same value cannot both see it as new. A count that reaches
			// this line is above MaxPCFSamples and thus differs from the initial 0, which means
			// the first one is reported. Relaxed order is enough because no other data depends on
			// this variable.
			if ( s_lastClampedCount.exchange(m_pcfSampleCount, std::memory_order_relaxed) != m_pcfSampleCount )
			{
				TraceWarning{TracerTag} << "The PCF sample count " << m_pcfSampleCount << " (" << PCFSamplesKey << ") is clamped to " << MaxPCFSamples << " !";
			}

			m_pcfSampleCount = MaxPCFSamples;
		}

		// A stored ratio of 0.8 becomes 0.5 and -0.2 becomes 0. The clamp touches the member alone
		// and leaves the stored setting as it is.
		m_cascadeBlendRatio = std::clamp(settings.getOrSetDefault< float >(CascadeBlendRatioKey, DefaultGraphicsShadowMappingCascadeBlendRatio), 0.0F, MaxCascadeBlendRatio);
		// There is a lower bound but no upper one. At exactly 0 the cascaded vertex code does not
		// request the world-space normal.
		m_normalOffsetScale = std::max(settings.getOrSetDefault< float >(NormalOffsetScaleKey, DefaultGraphicsShadowMappingNormalOffsetScale), 0.0F);
		m_pcfMethod = stringToPCFMethod(settings.getOrSetDefault< std::string >(PCFMethodKey, DefaultGraphicsShadowMappingPCFMethod));
		m_pcfEnabled = settings.getOrSetDefault< bool >(EnablePCFKey, DefaultGraphicsShadowMappingEnablePCF);
	}

	std::string
	LightGenerator::variable (const char * member)
	{
		return std::string{LightOutputBlockInstance} + "." + member;
	}

	std::string
	LightGenerator::ambientLightColor () const
	{
		return ViewUB("ambientLightColor", false);
	}

	std::string
	LightGenerator::ambientLightIntensity () const
	{
		return ViewUB("ambientLightIntensity", false);
	}

	// The order of the addMember() calls is the memory layout, so the code that fills the buffer
	// must follow it, std140 padding included. Moving, inserting or retyping a member shifts those
	// after it.
	UniformBlock
	LightGenerator::getUniformBlock (uint32_t set, uint32_t binding, LightType lightType, bool useShadowMap, bool useColorProjection)
	{
		const auto * name = to_cstring(lightType);

		// The fallback covers a null name from to_cstring(). A light type outside the enumeration
		// also matches no case below, and its block is returned without members.
		UniformBlock block{set, binding, MemoryLayout::Std140, name != nullptr ? name : "UnknownLight", LightBlockInstance};

		switch ( lightType )
		{
			case LightType::DirectionalLight :
				block.addMember(VariableType::Vec4, "color");
				block.addMember(VariableType::Vec4, "directionWorldSpace");
				block.addMember(VariableType::Float, "intensity");
				block.addMember(VariableType::Float, "colorProjectionIndex");
				block.addMember(VariableType::Float, "colorProjectionBoost");
				// A std140 mat4 starts on a multiple of 16. The three floats before it sit at 32,
				// 36 and 40, so the matrix begins at 48 and the four bytes at 44 are padding. It
				// ends at 112, where pcfRadius follows.
				block.addMember(VariableType::Mat4, "viewProjectionMatrix");
				block.addMember(VariableType::Float, "pcfRadius");
				block.addMember(VariableType::Float, "shadowBias");
				block.addMember(VariableType::Mat4, "cloudShadowMatrix");
				block.addMember(VariableType::Float, "cloudShadowIndex");
				break;

			case LightType::PointLight :
				block.addMember(VariableType::Vec4, "color");
				block.addMember(VariableType::Vec4, "positionWorldSpace");
				block.addMember(VariableType::Float, "intensity");
				block.addMember(VariableType::Float, "radius");

				// The two shadow members are also present for a colour projection without a shadow
				// map. They fill offsets 40 and 44, which keeps colorProjectionIndex at 48 in both
				// variants; without them it would move to 40.
				if ( useShadowMap || useColorProjection )
				{
					block.addMember(VariableType::Float, "pcfRadius");
					block.addMember(VariableType::Float, "shadowBias");
				}

				if ( useColorProjection )
				{
					block.addMember(VariableType::Float, "colorProjectionIndex");
					block.addMember(VariableType::Float, "colorProjectionFrameIndex");
					block.addMember(VariableType::Float, "colorProjectionBoost");
				}
				break;

			case LightType::SpotLight :
				block.addMember(VariableType::Vec4, "color");
				block.addMember(VariableType::Vec4, "positionWorldSpace");
				block.addMember(VariableType::Vec4, "directionWorldSpace");
				block.addMember(VariableType::Float, "intensity");
				block.addMember(VariableType::Float, "radius");
				block.addMember(VariableType::Float, "innerCosAngle");
				block.addMember(VariableType::Float, "outerCosAngle");

				if ( useShadowMap || useColorProjection )
				{
					// Four vec4-sized rows precede the matrix: three vec4 and the four floats from
					// intensity to outerCosAngle, which fill 48 to 63. It therefore starts at 64
					// without padding.
					block.addMember(VariableType::Mat4, "viewProjectionMatrix");
					block.addMember(VariableType::Float, "pcfRadius");
					block.addMember(VariableType::Float, "shadowBias");
				}

				if ( useColorProjection )
				{
					block.addMember(VariableType::Float, "colorProjectionIndex");
					block.addMember(VariableType::Float, "colorProjectionBoost");
				}
				break;

			case LightType::LineLight :
				block.addMember(VariableType::Vec4, "color");
				block.addMember(VariableType::Float, "intensity");
				block.addMember(VariableType::Float, "radius");
				block.addMember(VariableType::Float, "tubeRadius");
				// The count is a float like its neighbours, so the four scalars fill one 16-byte
				// row, 16 to 31, and the array starts at 32. Its nine vec4 take 144 bytes, which
				// brings the block to 176, and the valid indices are 0 to 8.
				block.addMember(VariableType::Float, "pointCount");
				block.addArrayMember(VariableType::Vec4, "points", 9);
				break;
		}

		return block;
	}

	UniformBlock
	LightGenerator::getUniformBlockCSM (uint32_t set, uint32_t binding, uint32_t cascadeCount)
	{
		UniformBlock block{set, binding, MemoryLayout::Std140, "DirectionalLightCSM", LightBlockInstance};
		// GLSL has no zero-sized arrays, hence the minimum of one matrix. As the array comes
		// first, its length moves every later member: with 4 cascades it takes 4 x 64 = 256 bytes
		// and cascadeSplitDistances starts at 256, with 1 it starts at 64.
		block.addArrayMember(VariableType::Mat4, "cascadeViewProjectionMatrices", std::max(cascadeCount, 1U));
		// The split distances are one vec4 whatever the cascade count, so there is room for four
		// of them.
		block.addMember(VariableType::Vec4, "cascadeSplitDistances");
		block.addMember(VariableType::Float, "cascadeCount");
		block.addMember(VariableType::Float, "shadowBias");
		block.addMember(VariableType::Vec4, "color");
		block.addMember(VariableType::Vec4, "directionWorldSpace");
		block.addMember(VariableType::Float, "intensity");
		block.addMember(VariableType::Mat4, "cloudShadowMatrix");
		block.addMember(VariableType::Float, "cloudShadowIndex");

		return block;
	}

	std::optional< LightPassConfiguration >
	LightGenerator::lightPassConfiguration (RenderPassType renderPassType) noexcept
	{
		// The three booleans are positional: shadowMap, colorProjection, cascaded.
		// DirectionalLightPassCSM is thus true, false, true. The switch has no default label,
		// which lets a compiler warn when a new enumerator is not handled; a value that matches no
		// case leaves the switch and gives nullopt.
		switch ( renderPassType )
		{
			case RenderPassType::DirectionalLightPass :
				return LightPassConfiguration{LightType::DirectionalLight, false, false, false};

			case RenderPassType::DirectionalLightPassShadowMap :
				return LightPassConfiguration{LightType::DirectionalLight, true, false, false};

			case RenderPassType::DirectionalLightPassCSM :
				return LightPassConfiguration{LightType::DirectionalLight, true, false, true};

			case RenderPassType::DirectionalLightPassColorMap :
				return LightPassConfiguration{LightType::DirectionalLight, false, true, false};

			case RenderPassType::DirectionalLightPassFull :
				return LightPassConfiguration{LightType::DirectionalLight, true, true, false};

			case RenderPassType::DirectionalLightPassFullCSM :
				return LightPassConfiguration{LightType::DirectionalLight, true, true, true};

			case RenderPassType::PointLightPass :
				return LightPassConfiguration{LightType::PointLight, false, false, false};

			case RenderPassType::PointLightPassShadowMap :
				return LightPassConfiguration{LightType::PointLight, true, false, false};

			case RenderPassType::PointLightPassColorMap :
				return LightPassConfiguration{LightType::PointLight, false, true, false};

			case RenderPassType::PointLightPassFull :
				return LightPassConfiguration{LightType::PointLight, true, true, false};

			case RenderPassType::SpotLightPass :
				return LightPassConfiguration{LightType::SpotLight, false, false, false};

			case RenderPassType::SpotLightPassColorMap :
				return LightPassConfiguration{LightType::SpotLight, false, true, false};

			case RenderPassType::SpotLightPassShadowMap :
				return LightPassConfiguration{LightType::SpotLight, true, false, false};

			case RenderPassType::SpotLightPassFull :
				return LightPassConfiguration{LightType::SpotLight, true, true, false};

			case RenderPassType::LineLightPass :
				return LightPassConfiguration{LightType::LineLight, false, false, false};

			case RenderPassType::SimplePass :
			case RenderPassType::AmbientPass :
			case RenderPassType::None :
				break;
		}

		return std::nullopt;
	}

	bool
	LightGenerator::hasLightSet (const Generator::Abstract & generator)
	{
		// Callers test this before passUniformBlock(), which reads the same set number without
		// checking it and would put the Unset value into the declaration.
		if ( generator.setIndexes().set(SetType::PerLight) == SetIndexes::Unset )
		{
			TraceError{TracerTag} << "The program enables no per-light set: the light uniform block has no set number !";

			return false;
		}

		return true;
	}

	UniformBlock
	LightGenerator::passUniformBlock (const Generator::Abstract & generator, const LightPassConfiguration & configuration)
	{
		const auto set = generator.setIndexes().set(SetType::PerLight);

		// Cascaded passes also carry DirectionalLight as their type, so this test has to come
		// first; otherwise they would get the layout with a single viewProjectionMatrix.
		if ( configuration.cascaded )
		{
			return getUniformBlockCSM(set, 0, CascadeCount);
		}

		return getUniformBlock(set, 0, configuration.lightType, configuration.shadowMap, configuration.colorProjection);
	}

	bool
	LightGenerator::generateVertexShaderCode (Generator::Abstract & generator, AbstractVertexStage & vertexStage) const
	{
		if ( m_renderPassType == RenderPassType::AmbientPass )
		{
			// The fragment stage reads this matrix to bring the tangent-space normal to view
			// space. Its condition is narrower, as it also wants a non-empty normal expression, so
			// the matrix is present whenever it is read there.
			if ( this->isDeclared(SurfaceFlag::NormalMapping) && !vertexStage.requestSynthesizeInstruction(ViewTBNMatrix, VariableScope::ToNextStage) )
			{
				TraceError{TracerTag} << "Unable to synthesize ViewTBNMatrix for ambient pass !";

				return false;
			}

			if ( generator.isFlagEnabled(Generator::UseBindlessTextures) && !vertexStage.requestSynthesizeInstruction(NormalWorldSpace, VariableScope::ToNextStage) )
			{
				TraceError{TracerTag} << "Unable to synthesize NormalWorldSpace for the ambient pass IBL !";

				return false;
			}

			if ( !vertexStage.requestSynthesizeInstruction(NormalViewSpace, VariableScope::ToNextStage) )
			{
				TraceError{TracerTag} << "Unable to synthesize NormalViewSpace for the ambient pass !";

				return false;
			}

			// The ambient fragment code uses this position as the vector from the eye to the
			// fragment when it turns the normal towards the viewer.
			if ( !vertexStage.requestSynthesizeInstruction(PositionViewSpace, VariableScope::ToNextStage) )
			{
				TraceError{TracerTag} << "Unable to synthesize PositionViewSpace for the ambient pass !";

				return false;
			}

			return true;
		}

		// lightPassConfiguration() gives nullopt for these two as well. Testing them here merely
		// gives them a message of their own, and the check below is left with values outside the
		// enumeration.
		if ( m_renderPassType == RenderPassType::SimplePass || m_renderPassType == RenderPassType::None )
		{
			TraceError{TracerTag} << "Calling the light code generation render pass set to 'None' !";

			return false;
		}

		const auto configuration = lightPassConfiguration(m_renderPassType);

		if ( !configuration.has_value() )
		{
			TraceError{TracerTag} << "Calling the light code generation with an invalid render pass type !";

			return false;
		}

		if ( !hasLightSet(generator) || !vertexStage.declare(passUniformBlock(generator, *configuration)) )
		{
			return false;
		}

		return this->generatePBRVertexShader(generator, vertexStage, *configuration);
	}

	bool
	LightGenerator::generatePBRVertexShader (Generator::Abstract & generator, AbstractVertexStage & vertexStage, const LightPassConfiguration & configuration) const
	{
		const auto lightType = configuration.lightType;

		/* 1. The locations of the vertex-to-fragment block (a mat4 takes four). */
		uint32_t locations = 1;

		if ( lightType == LightType::LineLight )
		{
			locations = 4;
		}
		else if ( lightType == LightType::SpotLight )
		{
			// Two vec3 members, distance and spotLightDirectionViewSpace, take one location each.
			locations = 2;
		}

		// The location count must cover the members added to lightBlock further down: one vec3 for
		// directional and point lights, two for spot lights, a mat4 for line lights. When adding a
		// member, raise the count too, or a later output could overlap the block.
		OutputBlock lightBlock{generator.getNextShaderVariableLocation(locations), LightOutputBlockName, LightOutputBlockInstance};

		/* 2. The view matrix: one per view when the stage renders the six faces at once. */
		const auto viewMatrix = vertexStage.isFeatureEnabled(VertexFeature::CubemapMultiview) ? vertexStage.cubemapViewMatrix() : MatrixPC("viewMatrix");

		/* 3. The light direction or the line's view matrix. */
		switch ( lightType )
		{
			case LightType::PointLight :
			case LightType::SpotLight :
				vertexStage.addComment("Compute the light direction in view space (Distance vector).");
				// The vector runs from the light to the fragment: a light at (0, 0, -5) and a
				// fragment at (0, 0, -8) give (0, 0, -3). It is left unnormalized because it
				// varies linearly over a triangle and so interpolates correctly, while normalizing
				// at the vertices would distort both its length and direction in between.
				lightBlock.addMember(VariableType::Vec3, "distance", "smooth");

				// The scope is Both because the vertex code below subtracts the light position
				// from this variable itself, besides passing it on.
				if ( !vertexStage.requestSynthesizeInstruction(PositionViewSpace, VariableScope::Both) )
				{
					return false;
				}

				// The uniform is multiplied as a full vec4, so the view matrix's translation
				// applies in proportion to its w, which must be 1 for a position. The direction
				// products in the other cases need w = 0 instead.
				Code{vertexStage, Location::Main} << "const vec4 lightPositionViewSpace = " << viewMatrix << " * " << this->lightPositionWorldSpace() << ";";
				Code{vertexStage, Location::Output} << variable("distance") << " = " << PositionViewSpace << ".xyz - lightPositionViewSpace.xyz;";

				if ( lightType == LightType::SpotLight )
				{
					lightBlock.addMember(VariableType::Vec3, "spotLightDirectionViewSpace", "smooth");
					// The direction is the same for all vertices of a view, so it can be
					// normalized here and interpolation leaves it unchanged.
					Code{vertexStage, Location::Output} << variable("spotLightDirectionViewSpace") << " = normalize((" << viewMatrix << " * " << this->lightDirectionWorldSpace() << ").xyz);";
				}
				break;

			case LightType::DirectionalLight :
				vertexStage.addComment("Compute the light direction in view space (Normalized vector).");
				lightBlock.addMember(VariableType::Vec3, "rayDirectionViewSpace", "smooth");
				Code{vertexStage, Location::Output} << variable("rayDirectionViewSpace") << " = normalize((" << viewMatrix << " * " << this->lightDirectionWorldSpace() << ").xyz);";
				break;

			case LightType::LineLight :
				vertexStage.addComment("The line light: the view matrix its polyline is brought to view space with, per fragment.");
				// With flat, the fragment receives one vertex's matrix without interpolation.
				// Nothing is lost, since the vertices of a triangle in one view write the same
				// matrix.
				lightBlock.addMember(VariableType::Mat4, "lineViewMatrix", "flat");

				if ( !vertexStage.requestSynthesizeInstruction(PositionViewSpace, VariableScope::Both) )
				{
					return false;
				}

				Code{vertexStage, Location::Output} << variable("lineViewMatrix") << " = " << viewMatrix << ";";
				break;
		}

		/* 4. The shading frame. */
		if ( !vertexStage.requestSynthesizeInstruction(NormalViewSpace, VariableScope::ToNextStage) )
		{
			return false;
		}

		// The clear-coat normal has no flag, so its slot is tested for text. A material with a
		// clear-coat normal but no normal mapping needs the tangent frame too.
		if ( (this->isDeclared(SurfaceFlag::NormalMapping) || !this->surface(SurfaceSlot::ClearCoatNormal).empty()) && !vertexStage.requestSynthesizeInstruction(ViewTBNMatrix, VariableScope::ToNextStage) )
		{
			return false;
		}

		/* 5. Directional lights: the position for the direct lighting, the world position for the cloud shadows. */
		if ( lightType == LightType::DirectionalLight )
		{
			// Point, spot and line lights already requested this position in the switch above,
			// which leaves directional lights.
			if ( !vertexStage.requestSynthesizeInstruction(PositionViewSpace, VariableScope::ToNextStage) )
			{
				return false;
			}

			if ( generator.isFlagEnabled(Generator::UseBindlessTextures) && !vertexStage.requestSynthesizeInstruction(PositionWorldSpace, VariableScope::ToNextStage) )
			{
				return false;
			}
		}

		/* 6. The light-space coordinates of the shadow map and the colour projection. */
		if ( configuration.shadowMap || configuration.colorProjection )
		{
			vertexStage.addComment("Compute the projection coordinates for next stage.");

			// A triangle can span several cascades, so the matrix cannot be chosen per vertex. The
			// stage passes the world position to project and the view position whose depth selects
			// the cascade, and the light-space output further down is skipped.
			if ( configuration.cascaded && configuration.shadowMap )
			{
				if ( !vertexStage.requestSynthesizeInstruction(PositionWorldSpace, VariableScope::ToNextStage) ||
					 !vertexStage.requestSynthesizeInstruction(PositionViewSpace, VariableScope::ToNextStage) )
				{
					return false;
				}

				if ( m_normalOffsetScale > 0.0F && !vertexStage.requestSynthesizeInstruction(NormalWorldSpace, VariableScope::ToNextStage) )
				{
					return false;
				}
			}

			// The filtered lookups derive their kernel rotation from the world position. Cascaded
			// passes are excluded because they requested it just above.
			if ( configuration.shadowMap && m_pcfEnabled && !configuration.cascaded && !vertexStage.requestSynthesizeInstruction(PositionWorldSpace, VariableScope::ToNextStage) )
			{
				return false;
			}

			// A pass with a colour projection alone comes here as well, since it needs light-space
			// coordinates too. The last argument selects the cube-map direction for point lights
			// and the projected position for the others.
			if ( !configuration.cascaded && !this->generateVertexShaderShadowMapCode(generator, vertexStage, lightType == LightType::PointLight) )
			{
				return false;
			}
		}

		/* 7. The block. */
		return vertexStage.declare(lightBlock);
	}

	bool
	LightGenerator::generateFragmentShaderCode (Generator::Abstract & generator, FragmentShader & fragmentShader) const
	{
		if ( m_renderPassType == RenderPassType::AmbientPass )
		{
			/* 1. The perturbed normal N of the ambient pass, turned towards the viewer. */
			std::string normal = "normalize(" + std::string{NormalViewSpace} + ")";

			// Both tests are needed: declareSurfaceNormal() sets the flag even for an empty
			// expression, which would leave an incomplete product in the GLSL below.
			if ( this->isDeclared(SurfaceFlag::NormalMapping) && !this->surface(SurfaceSlot::Normal).empty() )
			{
				// Transposing inverts the matrix as long as it is a pure rotation, and column 2 of
				// the result is then the surface normal in view space. If that normal is (0, 0,
				// -1) and the fragment lies at (0, 0, -4), the dot product is 4, so the normal
				// faces away and N is negated. The test uses the unperturbed normal, so the detail
				// of a normal map cannot flip the side.
				Code{fragmentShader, Location::Main}
					<< "const mat3 ambientTangentToView = transpose(" << ViewTBNMatrix << ");" << Line::End
					<< "const vec3 ambientPerturbedNormal = normalize(ambientTangentToView * " << this->surface(SurfaceSlot::Normal) << ");" << Line::End
					<< "const vec3 N = dot(ambientTangentToView[2], " << PositionViewSpace << ".xyz) > 0.0 ? -ambientPerturbedNormal : ambientPerturbedNormal;";

				// The filter works on differences between neighbouring fragments, so it gets the
				// normal before the flip; a sign change from one fragment to the next would
				// otherwise count as a large variance.
				normal = "ambientPerturbedNormal";
			}

			/* 2. The filtered roughness the ambient code reads. */
			const auto roughness = this->roughnessShaderExpression();

			{
				Code code{fragmentShader, Location::Main};
				// These statements must precede the ambient code, which reads the float they
				// define.
				LightGeneratorText::writeStatements(code, specularAntialiasedRoughness({AmbientFilteredRoughness, normal, roughness}));
			}

			if ( m_fragmentColorName.empty() )
			{
				TraceError{TracerTag} << "There is no name for the fragment color output !";

				return false;
			}

			// The ambient code adds to rgb, so the colour has to start at black. Alpha starts at
			// 1.0 and keeps that value unless the material declares an opacity.
			Code{fragmentShader, Location::Top} << "vec4 " << m_fragmentColorName << " = vec4(0.0, 0.0, 0.0, 1.0);";

			if ( !this->generateAmbientFragmentShader(generator, fragmentShader) )
			{
				return false;
			}

			if ( this->isDeclared(SurfaceFlag::Opacity) )
			{
				Code{fragmentShader, Location::Output} << m_fragmentColorName << ".a = " << this->surface(SurfaceSlot::Opacity) << ";";
			}

			return true;
		}

		// Here nullopt also covers SimplePass and None, which have no separate branch as they do
		// in the vertex stage.
		const auto configuration = lightPassConfiguration(m_renderPassType);

		if ( !configuration.has_value() )
		{
			TraceError{TracerTag} << "Invalid render pass for lighting !";

			return false;
		}

		// The short-circuit keeps passUniformBlock() from running without a set number. The vertex
		// stage declares the block from the same configuration, so set, binding and layout match
		// between the stages.
		if ( !hasLightSet(generator) || !fragmentShader.declare(passUniformBlock(generator, *configuration)) )
		{
			return false;
		}

		return this->generatePBRFragmentShader(generator, fragmentShader, *configuration);
	}
}
