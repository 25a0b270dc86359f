/*
 * Tests how a camera component turns lens settings into a field of view, bounds or refuses the
 * values it is given, and passes its projection and position to linked outputs. A fixture supplies
 * one scene, one entity and a trace capture, and each test builds its own component on that
 * entity. OutputDouble stands in for a view or a speaker and records incoming calls in order, so
 * the tests read a setter's effect from the recorded list, and a refusal from the captured trace
 * text. The last test puts a microphone through the same linking and moving path with an audio
 * output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/PostProcessEffect.hpp"
#include "Scenes/Component/Camera.hpp"
#include "Scenes/Component/Microphone.hpp"
#include "Scenes/Scene.hpp"
#include "Support/EntityDoubles.hpp"
#include "Support/ObserverDoubles.hpp"
#include "Support/TraceCapture.hpp"
#include "Support/SceneTesting.hpp"

namespace Ovl::Scenes::Component
{
	namespace
	{
		using Base::Severity;
		using Frame = Base::Math::CartesianFrame< float >;

		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};

		/* The vertical field of view of a lens on a 3:2 sensor, in double precision: the reference of the camera's figure. */
		double
		referenceFieldOfView (double focalLength, double sensorWidth)
		{
			// The sensor height is two thirds of its width, and the angle is twice the arctangent
			// of half that height over the focal length. For 50 mm on 36 mm: height 24, atan(24 /
			// 100) = 13.4957 degrees, doubled to 26.9915.
			return 2.0 * std::atan(sensorWidth * 2.0 / 3.0 / (2.0 * focalLength)) * 180.0 / 3.14159265358979323846;
		}

		/* One call a source made into an output. */
		struct Push
		{
			enum class Kind
			{
				Properties,
				Nearest,
				Coordinates
			};

			Kind kind;
			// The meaning depends on the kind. Properties holds the field of view and the view
			// distance, or near and far when orthographic is true; Nearest fills only this first
			// value; Coordinates leaves both at 0 and fills the frame.
			float first{0.0F};
			float second{0.0F};
			bool orthographic{false};
			Frame frame{};
		};

		/* An output (a view) that keeps every push in order. */
		class OutputDouble final : public AVConsole::AbstractVirtualDevice
		{
			public:

				// The connexion type is fixed to Output, the side that an Input device such as the
				// camera connects to. The device type can be chosen, because a connection between
				// a video and an audio device is refused.
				explicit OutputDouble (AVConsole::DeviceType deviceType = AVConsole::DeviceType::Video)
					: AbstractVirtualDevice{"Output", deviceType, AVConsole::ConnexionType::Output}
				{
				}

				void updateVideoDeviceProperties (float fovOrNear, float distanceOrFar, bool isOrthographicProjection) noexcept override { pushes.push_back({Push::Kind::Properties, fovOrNear, distanceOrFar, isOrthographicProjection}); }

				void updateNearestObjectDistance (float distance) noexcept override { pushes.push_back({Push::Kind::Nearest, distance}); }

				// A default frame is enough here: the tests read the frames pushed into this
				// double, not its own position.
				[[nodiscard]]
				Frame getWorldCoordinates () const noexcept override { return {}; }

				void
				updateDeviceFromCoordinates (const Frame & coordinates, const Base::Math::Vector< 3, float > & /*velocity*/) noexcept override
				{
					Push push{Push::Kind::Coordinates};
					push.frame = coordinates;
					pushes.push_back(push);
				}

				/* The last projection pushed (kind Properties); fails the test when there is none. */
				[[nodiscard]]
				Push
				lastProperties () const
				{
					// Searches from the newest push backwards, skipping the other kinds. Right
					// after a perspective camera is linked the list is Properties, Nearest,
					// Coordinates, so the answer is the element at index 0.
					for ( auto push = pushes.rbegin(); push != pushes.rend(); ++push )
					{
						if ( push->kind == Push::Kind::Properties )
						{
							return *push;
						}
					}

					// ADD_FAILURE marks the test as failed without leaving the function, so a
					// value must still be returned. The caller then goes on with a projection of
					// zeros.
					ADD_FAILURE() << "no projection pushed";

					return {Push::Kind::Properties};
				}

				std::vector< Push > pushes;
		};

		/* A lens effect that adds no code. */
		class LensEffectDouble final : public Graphics::DirectPostProcessEffect
		{
			public:

				// The tests handle an effect only as a pointer in the camera's list, so reporting
				// success without touching the generator is enough.
				bool generateFragmentShaderCode (Tessaline::Generator::Abstract & /*generator*/, Tessaline::FragmentShader & /*fragmentShader*/) const override { return true; }
		};

		// GoogleTest builds a new fixture for each test, so traces and entity state do not leak
		// between them. Member order matters: m_entity is constructed from m_scene, so the scene
		// must be declared first, which also makes it outlive the fixture's own hold on the
		// entity.
		class CameraTest : public ::testing::Test
		{
			protected:

				std::shared_ptr< Camera >
				camera (bool perspective = true)
				{
					// The name "Lens" is part of the trace texts the tests compare, in refusals()
					// and in the warnings, so changing it here means changing them too.
					return std::make_shared< Camera >("Lens", *m_entity, perspective);
				}

				// Counts the error traces whose text matches exactly. The setter is given without
				// parentheses: "setAperture" looks for "Component 'Lens': setAperture() refused
				// ...".
				std::size_t
				refusals (const std::string & setter) const
				{
					return m_traces.count(Severity::Error, Camera::ClassId, "Component 'Lens': " + setter + "() refused a non-finite value (NaN or infinity), the previous one is kept.");
				}

				Tests::TraceCapture m_traces;
				Scene m_scene{Tests::makeScene("Scene")};
				std::shared_ptr< Tests::EntityDouble > m_entity{std::make_shared< Tests::EntityDouble >(m_scene, "Holder")};
				EngineContext m_context;
		};
	}

	TEST_F(CameraTest, TheFieldOfViewFollowsTheLensOnAThreeByTwoSensor)
	{
		const auto lens = this->camera();

		/* The defaults: about 85 degrees. */
		char text[16];
		// Formatting to two decimals makes the comparison tolerant: a default of 84.998 would
		// still read "85.00".
		std::snprintf(text, sizeof(text), "%.2f", lens->fieldOfView());
		EXPECT_STREQ(text, "85.00");
		EXPECT_FLOAT_EQ(lens->sensorHeight(), 36.0F * 0.6666667F);
		EXPECT_EQ(lens->videoType(), 4);
		EXPECT_EQ(lens->deviceType(), AVConsole::DeviceType::Video);
		EXPECT_EQ(lens->connexionType(), AVConsole::ConnexionType::Input);
		// With a start position of 0, rfind can match only at the beginning, so this is a prefix
		// test. What follows "Lens_" in the identifier is left unchecked.
		EXPECT_EQ(lens->id().rfind("Lens_", 0), 0U);
		EXPECT_STREQ(lens->getComponentType(), "Camera");
		EXPECT_TRUE(lens->is(Abstract::ClassUID));

		struct Case
		{
			float focalLength;
			float sensorWidth;
			/* The lens the camera keeps: a size below 1 mm is raised to 1. */
			double keptFocalLength;
			double keptSensorWidth;
		};

		for ( const auto & [focalLength, sensorWidth, keptFocalLength, keptSensorWidth] : std::initializer_list< Case >{
			{50.0F, 36.0F, 50.0, 36.0},
			{13.096F, 36.0F, 13.096, 36.0},
			{200.0F, 24.0F, 200.0, 24.0},
			{0.25F, 36.0F, 1.0, 36.0},
			{35.0F, 0.5F, 35.0, 1.0},
		} )
		{
			// Both values are set in each round because the same lens serves all the cases. In the
			// fourth, 0.25 mm is kept as 1 mm and the angle is 2 * atan(24 / 2), about 170.47
			// degrees; in the fifth, a width of 0.5 mm becomes 1 mm and the angle falls to about
			// 1.09 degrees.
			lens->setFocalLength(focalLength);
			lens->setSensorWidth(sensorWidth);

			EXPECT_FLOAT_EQ(lens->focalLength(), static_cast< float >(keptFocalLength)) << focalLength;
			EXPECT_FLOAT_EQ(lens->sensorWidth(), static_cast< float >(keptSensorWidth)) << sensorWidth;
			EXPECT_NEAR(lens->fieldOfView(), referenceFieldOfView(keptFocalLength, keptSensorWidth), 1e-4) << focalLength << " mm on " << sensorWidth << " mm";
		}

		lens->setFocalLength(50.0F);
		lens->setSensorWidth(36.0F);
		// A literal figure, so this check does not depend on referenceFieldOfView() being right.
		EXPECT_NEAR(lens->fieldOfView(), 26.9915, 1e-4);
	}

	TEST_F(CameraTest, SettersBoundTheirValuesAndRefuseNonFiniteOnes)
	{
		const auto lens = this->camera();

		struct Case
		{
			const char * setter;
			// std::function accepts the pointers to member functions in the table and takes the
			// camera as its first argument, which lets one loop drive setters and getters of
			// different properties.
			std::function< void (Camera &, float) > set;
			std::function< float (const Camera &) > get;
			float given;
			// Used twice: it is the value kept after the bounded set, and the one that must
			// survive the refused values that follow.
			float expected;
		};

		// Rows pair an input with what the camera keeps. A shutter speed of 5 is lowered to 1 and
		// 1e-6 is raised to 0.000125, sensitivity stays within the default range of 100 to 12800,
		// while an exposure compensation of -30 passes unchanged.
		const std::vector< Case > cases{
			{"setAperture", &Camera::setAperture, &Camera::aperture, 0.2F, 0.5F},
			{"setAperture", &Camera::setAperture, &Camera::aperture, 11.0F, 11.0F},
			{"setShutterSpeed", &Camera::setShutterSpeed, &Camera::shutterSpeed, 5.0F, 1.0F},
			{"setShutterSpeed", &Camera::setShutterSpeed, &Camera::shutterSpeed, 1e-6F, 0.000125F},
			{"setSensitivity", &Camera::setSensitivity, &Camera::sensitivity, 50.0F, 100.0F},
			{"setSensitivity", &Camera::setSensitivity, &Camera::sensitivity, 1e6F, 12800.0F},
			{"setExposureCompensation", &Camera::setExposureCompensation, &Camera::exposureCompensation, -30.0F, -30.0F},
			{"setFocusDistance", &Camera::setFocusDistance, &Camera::focusDistance, 0.001F, 0.01F},
			{"setBloomThreshold", &Camera::setBloomThreshold, &Camera::bloomThreshold, -5.0F, 0.0F},
			{"setBloomIntensity", &Camera::setBloomIntensity, &Camera::bloomIntensity, -1.0F, 0.0F},
			{"setFocalLength", &Camera::setFocalLength, &Camera::focalLength, 85.0F, 85.0F},
			{"setSensorWidth", &Camera::setSensorWidth, &Camera::sensorWidth, 24.0F, 24.0F},
			{"setDistance", &Camera::setDistance, &Camera::distance, 500.0F, 500.0F},
			{"setNearestObjectDistance", &Camera::setNearestObjectDistance, &Camera::nearestObjectDistance, 0.5F, 0.5F},
		};

		for ( const auto & [setter, set, get, given, expected] : cases )
		{
			set(*lens, given);
			EXPECT_FLOAT_EQ(get(*lens), expected) << setter << "(" << given << ")";

			for ( const float refused : {NaN, Infinity, -Infinity} )
			{
				// Without this, refusals of the same setter would add up and the expected count of
				// 1 would fail from the second value on.
				m_traces.clear();
				set(*lens, refused);
				EXPECT_FLOAT_EQ(get(*lens), expected) << setter << "(" << refused << ")";
				EXPECT_EQ(this->refusals(setter), 1U) << setter << "(" << refused << ")";
			}
		}

		/* Setting the focus takes auto focus off; the bloom values leave bloom as it is. */
		EXPECT_FALSE(lens->autoFocus.load());
		EXPECT_FALSE(lens->isBloomEnabled());
		// Unlike the focus distance, setting the aperture, shutter speed and sensitivity by hand
		// leaves the automatic mode on.
		EXPECT_TRUE(lens->autoExposure.load());
	}

	TEST_F(CameraTest, TheSensitivityRangeOrdersItselfAndClampsTheISO)
	{
		const auto lens = this->camera();
		lens->setSensitivity(3200.0F);

		lens->setSensitivityRange(0.5F, 0.2F);
		// Both given bounds, 0.5 and 0.2, lie below 1 and are raised to it. The range shrinks to
		// that single value and pulls the stored 3200 down with it.
		EXPECT_FLOAT_EQ(lens->sensitivityMinimum(), 1.0F);
		EXPECT_FLOAT_EQ(lens->sensitivityMaximum(), 1.0F);
		EXPECT_FLOAT_EQ(lens->sensitivity(), 1.0F);

		lens->setSensitivityRange(200.0F, 800.0F);
		// A new range applies at once to the stored sensitivity: the 1 left by the previous range
		// is raised to the new minimum.
		EXPECT_FLOAT_EQ(lens->sensitivity(), 200.0F);
		lens->setSensitivity(6400.0F);
		EXPECT_FLOAT_EQ(lens->sensitivity(), 800.0F);

		/* Either bound non-finite: all three values stay. */
		lens->setSensitivityRange(NaN, 1600.0F);
		lens->setSensitivityRange(100.0F, Infinity);
		EXPECT_EQ(this->refusals("setSensitivityRange"), 2U);
		EXPECT_FLOAT_EQ(lens->sensitivityMinimum(), 200.0F);
		// The first refused call carried a finite maximum of 1600. It is not applied either: one
		// bad bound rejects the whole pair.
		EXPECT_FLOAT_EQ(lens->sensitivityMaximum(), 800.0F);
		EXPECT_FLOAT_EQ(lens->sensitivity(), 800.0F);
	}

	/* The post-processing switches: each change is announced once (the active camera's effects follow it), a repeat is silent. */
	TEST_F(CameraTest, EachPostProcessingSwitchNotifiesItsChangesOnly)
	{
		struct Switch
		{
			const char * name;
			// noexcept is part of the pointer type, so a switch that loses it no longer converts
			// and the table stops compiling.
			void (Camera::* enable) (bool) noexcept;
			bool (Camera::* enabled) () const noexcept;
		};

		// Naming Switch in each element gives the braced list one element type, which the
		// range-based loop needs to deduce an initializer list.
		for ( const auto & [name, enable, enabled] : {
			Switch{"HDR", &Camera::enableHDR, &Camera::isHDREnabled},
			Switch{"bloom", &Camera::enableBloom, &Camera::isBloomEnabled},
			Switch{"depth of field", &Camera::enableDepthOfField, &Camera::isDepthOfFieldEnabled},
			Switch{"motion blur", &Camera::enableMotionBlur, &Camera::isMotionBlurEnabled}} )
		{
			SCOPED_TRACE(name);

			// A new camera for each switch keeps the others off, so requiresPostProcessing()
			// depends on the switch under test alone.
			const auto lens = this->camera();
			Tests::RecordingObserver observer;
			observer.observe(lens.get());
			EXPECT_FALSE(((*lens).*enabled)());

			((*lens).*enable)(false);
			EXPECT_EQ(observer.calls.load(), 0);

			EXPECT_FALSE(lens->requiresPostProcessing());
			((*lens).*enable)(true);
			EXPECT_TRUE(((*lens).*enabled)());
			EXPECT_TRUE(lens->requiresPostProcessing());
			EXPECT_EQ(observer.calls.load(), 1);
			EXPECT_EQ(observer.lastCode.load(), Abstract::ComponentContentModified);

			((*lens).*enable)(true);
			EXPECT_EQ(observer.calls.load(), 1);

			((*lens).*enable)(false);
			EXPECT_FALSE(((*lens).*enabled)());
			EXPECT_FALSE(lens->requiresPostProcessing());
			EXPECT_EQ(observer.calls.load(), 2);
		}
	}

	/* The lens effects: a list replaced whole at each change, so the copy a frame took keeps its effects. */
	TEST_F(CameraTest, TheLensEffectsListIsReplacedWholeAndKeepsEachEffectOnce)
	{
		const auto lens = this->camera();
		EXPECT_FALSE(lens->hasLensEffects());
		// A camera without effects answers a null pointer rather than an empty list, so callers
		// must test it before dereferencing.
		EXPECT_EQ(lens->lensEffects(), nullptr);

		const auto first = std::make_shared< LensEffectDouble >();
		const auto second = std::make_shared< LensEffectDouble >();

		lens->addLensEffect(first);
		lens->addLensEffect(nullptr);
		lens->addLensEffect(first);
		const auto taken = lens->lensEffects();
		ASSERT_NE(taken, nullptr);
		// Three adds leave one entry: the null effect is ignored and the second add of the same
		// pointer has no effect.
		EXPECT_EQ(*taken, Camera::LensEffects{first});
		EXPECT_TRUE(lens->hasLensEffects());
		EXPECT_TRUE(lens->requiresPostProcessing());

		lens->addLensEffect(second);
		EXPECT_EQ(*lens->lensEffects(), (Camera::LensEffects{first, second}));
		// The copy taken earlier still holds one effect. Had the add changed the shared list in
		// place, a reader iterating over it would have seen it change.
		EXPECT_EQ(*taken, Camera::LensEffects{first});

		lens->removeLensEffect(first);
		EXPECT_EQ(*lens->lensEffects(), Camera::LensEffects{second});
		lens->removeLensEffect(second);
		EXPECT_FALSE(lens->hasLensEffects());

		lens->addLensEffect(first);
		lens->clearLensEffects();
		EXPECT_EQ(lens->lensEffects(), nullptr);
		EXPECT_EQ(*taken, Camera::LensEffects{first});
	}

	TEST_F(CameraTest, AnOutputReceivesTheProjectionAndTheFrameWhenLinkedAndAtEachLensChange)
	{
		Frame placed;
		placed.setPosition({1.0F, 2.0F, 3.0F});
		// Placed before linking, so that the coordinates pushed by connect() can be told from a
		// default frame.
		m_entity->setLocalCoordinates(placed);

		const auto lens = this->camera();
		const auto output = std::make_shared< OutputDouble >();

		ASSERT_EQ(lens->connect(m_context, output), AVConsole::ConnexionResult::Success);

		/* The projection, the nearest object distance, then where the camera stands. */
		ASSERT_EQ(output->pushes.size(), 3U);
		EXPECT_EQ(output->pushes[0].kind, Push::Kind::Properties);
		EXPECT_FLOAT_EQ(output->pushes[0].first, lens->fieldOfView());
		EXPECT_FLOAT_EQ(output->pushes[0].second, 10000.0F);
		EXPECT_FALSE(output->pushes[0].orthographic);
		EXPECT_EQ(output->pushes[1].kind, Push::Kind::Nearest);
		EXPECT_FLOAT_EQ(output->pushes[1].first, 0.1F);
		EXPECT_EQ(output->pushes[2].kind, Push::Kind::Coordinates);
		EXPECT_EQ(output->pushes[2].frame.position(), placed.position());

		lens->setFocalLength(50.0F);
		// lastProperties() rather than the last push, since a lens change may be followed by
		// pushes of another kind.
		EXPECT_NEAR(output->lastProperties().first, 26.9915, 1e-4);

		lens->setDistance(250.0F);
		EXPECT_FLOAT_EQ(output->lastProperties().second, 250.0F);

		/* A refused distance is traced with the kept one and still pushed; a refused focal length is not. */
		const auto pushesBefore = output->pushes.size();
		lens->setDistance(-3.0F);
		EXPECT_EQ(m_traces.count(Severity::Warning, "Camera", "Camera 'Lens': a view distance of -3 m is ignored (it must be positive), keeping 250 m."), 1U);
		// Only growth is required, not an exact number of pushes; the next check shows that the
		// pushed distance is still 250.
		EXPECT_GT(output->pushes.size(), pushesBefore);
		EXPECT_FLOAT_EQ(output->lastProperties().second, 250.0F);

		const auto pushesAfter = output->pushes.size();
		lens->setFocalLength(NaN);
		EXPECT_EQ(output->pushes.size(), pushesAfter);

		/* The entity's moves reach the output through the component. */
		Frame moved;
		moved.setPosition({-4.0F, 0.5F, 8.0F});
		lens->move(moved);
		EXPECT_EQ(output->pushes.back().kind, Push::Kind::Coordinates);
		EXPECT_EQ(output->pushes.back().frame.position(), moved.position());
		EXPECT_EQ(lens->getWorldCoordinates().position(), moved.position());

		/* An unlinked output hears nothing more. */
		ASSERT_EQ(lens->disconnect(m_context, output), AVConsole::ConnexionResult::Success);
		const auto pushesUnlinked = output->pushes.size();
		lens->setFocalLength(35.0F);
		EXPECT_EQ(output->pushes.size(), pushesUnlinked);
	}

	TEST_F(CameraTest, AnOrthographicCameraPushesItsNearAndFarOnly)
	{
		const auto lens = this->camera(false);
		const auto output = std::make_shared< OutputDouble >();

		ASSERT_EQ(lens->connect(m_context, output), AVConsole::ConnexionResult::Success);
		ASSERT_EQ(output->pushes.size(), 2U);
		EXPECT_EQ(output->pushes[0].kind, Push::Kind::Properties);
		// In an orthographic projection this value is the near distance, not an angle. There is no
		// separate nearest-distance push either, hence two pushes instead of three.
		EXPECT_FLOAT_EQ(output->pushes[0].first, 0.0F);
		EXPECT_FLOAT_EQ(output->pushes[0].second, 10000.0F);
		EXPECT_TRUE(output->pushes[0].orthographic);

		/* Lens changes do not concern an orthographic projection; its distances do. */
		lens->setFocalLength(50.0F);
		lens->setDistance(30.0F);
		EXPECT_EQ(output->pushes.size(), 2U);
		// The view distance is stored even though nothing was sent to the output.
		EXPECT_FLOAT_EQ(lens->distance(), 30.0F);

		lens->setOrthographicDistances(40.0F, 2.0F);
		ASSERT_EQ(output->pushes.size(), 3U);
		// The distances were given as 40 then 2 and arrive sorted: near 2, far 40.
		EXPECT_FLOAT_EQ(output->pushes[2].first, 2.0F);
		EXPECT_FLOAT_EQ(output->pushes[2].second, 40.0F);
		EXPECT_TRUE(output->pushes[2].orthographic);
	}

	TEST_F(CameraTest, ATechnicalCameraKeepsItsFieldOfViewAndLocksItsSensor)
	{
		const auto lens = this->camera();
		EXPECT_FALSE(lens->isTechnical());

		lens->setTechnicalFieldOfView(90.0F);
		EXPECT_TRUE(lens->isTechnical());
		EXPECT_NEAR(lens->fieldOfView(), 90.0, 1e-3);

		lens->setSensorWidth(24.0F);
		EXPECT_EQ(m_traces.count(Severity::Warning, "Camera", "Camera 'Lens' is a technical camera: its field of view is a geometric constraint, so the sensor format is locked. Ignoring the 24 mm request."), 1U);
		EXPECT_FLOAT_EQ(lens->sensorWidth(), 36.0F);
		// The angle must not follow the refused width. By the reference formula, a lens giving 90
		// degrees on a 36 mm sensor would give only about 67.4 on a 24 mm one.
		EXPECT_NEAR(lens->fieldOfView(), 90.0, 1e-3);
	}

	TEST_F(CameraTest, AMicrophoneFeedsAnAudioOutputWithItsFrame)
	{
		Frame placed;
		placed.setPosition({5.0F, 0.0F, -2.0F});
		m_entity->setLocalCoordinates(placed);

		const auto ear = std::make_shared< Microphone >("Ear", *m_entity);
		const auto speaker = std::make_shared< OutputDouble >(AVConsole::DeviceType::Audio);
		const auto view = std::make_shared< OutputDouble >();

		EXPECT_STREQ(ear->getComponentType(), "Microphone");
		EXPECT_EQ(ear->videoType(), 0);
		EXPECT_EQ(ear->connexionType(), AVConsole::ConnexionType::Input);
		// The view is a video output, so linking it to an audio input is refused. The speaker
		// differs only in its device type and is accepted.
		EXPECT_EQ(ear->connect(m_context, view), AVConsole::ConnexionResult::DeviceTypeMismatch);
		ASSERT_EQ(ear->connect(m_context, speaker), AVConsole::ConnexionResult::Success);

		// A microphone has no projection to send: linking pushes the position alone, and each move
		// adds one more push.
		ASSERT_EQ(speaker->pushes.size(), 1U);
		EXPECT_EQ(speaker->pushes[0].kind, Push::Kind::Coordinates);
		EXPECT_EQ(speaker->pushes[0].frame.position(), placed.position());

		Frame moved;
		moved.setPosition({0.0F, 1.5F, 0.0F});
		ear->move(moved);
		ASSERT_EQ(speaker->pushes.size(), 2U);
		EXPECT_EQ(speaker->pushes[1].frame.position(), moved.position());
	}
}
